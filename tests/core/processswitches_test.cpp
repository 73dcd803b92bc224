#include "core/processswitches.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

TEST(ProcessSwitches, SwitchValuesReadAsWholeNumbers)
{
    const struct {
        const char *value; // null: unset
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"word", false}, {"1", true},
                 {"7", true},      {"0x1", true}, {" 2 ", true}, {"010", true}, {"99999999999", false}};
    for (const auto &c : cases) {
        if (c.value)
            qputenv("ZOMO_TEST_SWITCH", c.value);
        else
            qunsetenv("ZOMO_TEST_SWITCH");
        EXPECT_EQ(envSwitchOn("ZOMO_TEST_SWITCH"), c.on) << (c.value ? c.value : "(unset)");
    }
    qunsetenv("ZOMO_TEST_SWITCH");
}
