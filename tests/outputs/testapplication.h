#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

// The one widget application of the test binary, made on first use and destroyed by a global
// test environment before main returns (Qt's own statics are gone by static destruction time).
inline QApplication *outputsTestApplication()
{
    struct Holder : ::testing::Environment {
        std::unique_ptr<QApplication> app;
        void TearDown() override { app.reset(); }
    };
    static Holder *holder = [] {
        auto owned = std::make_unique<Holder>();
        Holder *raw = owned.get();
        ::testing::AddGlobalTestEnvironment(owned.release()); // gtest owns environments
        return raw;
    }();
    static int argc = 1;
    static char name[] = "test_outputs";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        holder->app = std::make_unique<QApplication>(argc, argv);
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}
