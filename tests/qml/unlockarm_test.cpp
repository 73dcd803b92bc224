#include "qml/unlockarm.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace
{
// The arm's timer needs an application's event dispatcher; one application serves the binary.
void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_qml";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

struct Press {
    bool locked;
    UnlockArm::Step step;
    bool armedAfter;
};

// Each row is one Shift+Space press with the lock as it stands; the window toggles the lock
// on Lock and Unlock.
void run(UnlockArm &arm, const std::vector<Press> &presses)
{
    int n = 0;
    for (const Press &p : presses) {
        EXPECT_EQ(arm.press(p.locked), p.step) << "press " << n;
        EXPECT_EQ(arm.armed(), p.armedAfter) << "press " << n;
        ++n;
    }
}

TEST(UnlockArm, PressesLockAtOnceAndUnlockOnlyOnTheSecondInTime)
{
    ensureApp();
    UnlockArm arm;
    EXPECT_EQ(arm.windowMs(), 2000);
    run(arm, {{false, UnlockArm::Lock, false},
              {true, UnlockArm::Arm, true},
              {true, UnlockArm::Unlock, false},
              {false, UnlockArm::Lock, false},
              {true, UnlockArm::Arm, true}});
}

TEST(UnlockArm, AnotherWayOfChangingTheLockForgetsTheFirstPress)
{
    ensureApp();
    UnlockArm arm;
    int changes = 0;
    QObject::connect(&arm, &UnlockArm::armedChanged, [&] { ++changes; });
    run(arm, {{true, UnlockArm::Arm, true}});
    arm.clear();
    EXPECT_FALSE(arm.armed());
    run(arm, {{true, UnlockArm::Arm, true}});
    // An unlocked window's press locks and leaves nothing armed.
    run(arm, {{false, UnlockArm::Lock, false}});
    EXPECT_EQ(changes, 4);
}
} // namespace
