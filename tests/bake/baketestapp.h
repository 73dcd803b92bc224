#pragma once

#include "tests/core/coretestapp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

inline void ensureBakeTestApp()
{
    ensureCoreTestApp("test_bake");
}
