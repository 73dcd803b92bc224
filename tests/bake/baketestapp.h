#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

// The one application object of the bake tests (QProcess and the engine's timers need one). It
// is destroyed when the tests end, before static destruction.
class BakeTestAppEnvironment : public ::testing::Environment
{
public:
    static std::unique_ptr<QCoreApplication> &holder()
    {
        static std::unique_ptr<QCoreApplication> app;
        return app;
    }
    void TearDown() override { holder().reset(); }
};

inline const bool zmBakeTestAppEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new BakeTestAppEnvironment), true);

inline void ensureBakeTestApp()
{
    auto &app = BakeTestAppEnvironment::holder();
    if (!app && !QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_bake";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
}
