#include "control/mscparser.h"

#include "controltestapp.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct MscCase {
    const char *what;
    std::vector<uint8_t> bytes;
    int deviceId;
    bool accepted;
    int command;
    int cue;
    bool cueBad;
};

class MscTable : public ::testing::TestWithParam<MscCase>
{
};

TEST_P(MscTable, ReadsWhatTheConsoleMeant)
{
    const MscCase &c = GetParam();
    keepFuzzSeed("msc", QByteArray(reinterpret_cast<const char *>(c.bytes.data()),
                                   qsizetype(c.bytes.size())));
    MscResult r;
    r.command = 99;
    const bool ok = parseMscSysex(c.bytes.data(), c.bytes.size(), c.deviceId, &r);
    ASSERT_EQ(ok, c.accepted) << c.what;
    if (!c.accepted) {
        EXPECT_EQ(r.command, 99) << c.what << ": a refused message writes no result";
        return;
    }
    EXPECT_EQ(r.command, c.command) << c.what;
    EXPECT_EQ(r.cue, c.cue) << c.what;
    EXPECT_EQ(r.cueBad, c.cueBad) << c.what;
}

// F0 7F <device> 02 <format> <command> <cue> [00 <list>] F7
INSTANTIATE_TEST_SUITE_P(
    Sysex, MscTable,
    ::testing::Values(
        MscCase{"all-call GO cue 12",
                {0xF0, 0x7F, 0x7F, 0x02, 0x01, 0x01, '1', '2', 0xF7},
                1,
                true,
                1,
                12,
                false},
        MscCase{"own id 5 GO cue 12",
                {0xF0, 0x7F, 0x05, 0x02, 0x01, 0x01, '1', '2', 0xF7},
                5,
                true,
                1,
                12,
                false},
        MscCase{"id 5 while we are 1",
                {0xF0, 0x7F, 0x05, 0x02, 0x01, 0x01, '1', '2', 0xF7},
                1,
                false,
                0,
                0,
                false},
        MscCase{
            "GO without cue", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0xF7}, 1, true, 1, -1, false},
        MscCase{"STOP", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x02, 0xF7}, 1, true, 2, -1, false},
        MscCase{
            "RESUME cue 3", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x03, '3', 0xF7}, 1, true, 3, 3, false},
        MscCase{"ALL_OFF", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x08, 0xF7}, 1, true, 4, -1, false},
        MscCase{"FIRE (07) is not ours",
                {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x07, 0xF7},
                1,
                false,
                0,
                0,
                false},
        MscCase{"command 04 refused",
                {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x04, 0xF7},
                1,
                false,
                0,
                0,
                false},
        MscCase{"fractional cue",
                {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', '.', '5', 0xF7},
                1,
                true,
                1,
                -1,
                true},
        MscCase{"cue then list",
                {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', '2', 0x00, '7', 0xF7},
                1,
                true,
                1,
                12,
                false},
        MscCase{
            "nine digits",
            {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', '2', '3', '4', '5', '6', '7', '8', '9', 0xF7},
            1,
            true,
            1,
            123456789,
            false},
        MscCase{"ten digits",
                {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', '2', '3', '4', '5', '6', '7', '8', '9',
                 '0', 0xF7},
                1,
                true,
                1,
                -1,
                true},
        MscCase{"empty cue before a list",
                {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x00, '3', 0xF7},
                1,
                true,
                1,
                -1,
                false},
        MscCase{
            "cut off in the cue", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1'}, 1, false, 0, 0, false},
        MscCase{"F7 before byte 6 only",
                {0xF0, 0x7F, 0x01, 0x02, 0x01, 0xF7, '1'},
                1,
                false,
                0,
                0,
                false},
        MscCase{"six bytes", {0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01}, 1, false, 0, 0, false},
        MscCase{"wrong sub-id", {0xF0, 0x7F, 0x01, 0x01, 0x01, 0x01, 0xF7}, 1, false, 0, 0, false},
        MscCase{"not SysEx", {0x90, 0x7F, 0x01, 0x02, 0x01, 0x01, 0xF7}, 1, false, 0, 0, false}));

TEST(MscParser, NullBufferIsRefused)
{
    MscResult r;
    EXPECT_FALSE(parseMscSysex(nullptr, 9, 1, &r));
}

} // namespace
