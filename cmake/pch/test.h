// GoogleTest and GoogleMock, added to a test target's set.
#pragma once

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
