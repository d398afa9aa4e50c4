// The GUI and Qt Quick headers the screens and the shell use.
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
