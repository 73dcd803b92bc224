#pragma once

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

// The one application object of the test binary (gtest_main owns main). It is destroyed when
// the tests end, before static destruction: Qt's font caches must not outlive it.
class TestAppEnvironment : public ::testing::Environment
{
public:
    static std::unique_ptr<QGuiApplication> &holder()
    {
        static std::unique_ptr<QGuiApplication> app;
        return app;
    }
    void TearDown() override { holder().reset(); }
};

inline const bool zmTestAppEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new TestAppEnvironment), true);

inline QGuiApplication &ensureTestApp()
{
    auto &app = TestAppEnvironment::holder();
    if (!app) {
        static int argc = 1;
        static char name[] = "test_app";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    return *app;
}
