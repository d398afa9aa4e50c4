// The QML engine's headers, with the private one that the ahead-of-time compiled QML includes.
#pragma once

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlprivate.h>
#include <QtQml/qqmlregistration.h>
