#pragma once

#include "tests/core/coretestapp.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline void ensureControlTestApp()
{
    ensureCoreTestApp("test_control");
}
