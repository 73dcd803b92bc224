#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "control/mscparser.h"

#include <vector>

namespace
{

struct MscRow {
    std::vector<uint8_t> bytes;
    bool accepted;
    int command; // 0: not checked
    int cue;     // -2: not checked; -1: must be negative
    bool cueBad;
    bool checkBad;
    const char *claim;
};

} // namespace

int zmRunMscTest()
{
    constexpr int ownId = 3;
    constexpr int anyCue = -2;
    const std::vector<MscRow> rows = {
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x01, 0x31, 0x34, 0xF7},
         true,
         1,
         14,
         false,
         false,
         "GO with a cue number reaches us and carries that number"},
        {{0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x01, 0x37, 0xF7},
         true,
         1,
         7,
         false,
         false,
         "device ID 127 is a broadcast - we answer it even though our ID is 3"},
        {{0xF0, 0x7F, 0x05, 0x02, 0x7F, 0x01, 0x39, 0xF7},
         false,
         0,
         anyCue,
         false,
         false,
         "a message addressed to another device ID is ignored"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x01, 0xF7},
         true,
         1,
         -1,
         false,
         false,
         "GO with no cue number means 'the next cue', not 'cue 0'"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x02, 0xF7},
         true,
         2,
         anyCue,
         false,
         false,
         "STOP is recognised"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x03, 0xF7},
         true,
         3,
         anyCue,
         false,
         false,
         "RESUME is recognised"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x08, 0xF7},
         true,
         4,
         anyCue,
         false,
         false,
         "ALL_OFF is recognised"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x10, 0x01, 0x32, 0xF7},
         true,
         1,
         2,
         false,
         false,
         "any command format is accepted - a console may address us as sound or lighting"},
        {{0xF0, 0x7F, 0x03, 0x06, 0x7F, 0x01, 0x31, 0xF7},
         false,
         0,
         anyCue,
         false,
         false,
         "sub-ID 0x06 is not MSC (0x02) - refused"},
        {{0xF0, 0x7E, 0x03, 0x02, 0x7F, 0x01, 0x31, 0xF7},
         false,
         0,
         anyCue,
         false,
         false,
         "a non-realtime SysEx (0x7E) is not MSC - refused"},
        {{0xF0, 0x7F, 0x03},
         false,
         0,
         anyCue,
         false,
         false,
         "a truncated message is refused, not half-read"},
        {{0x90, 0x40, 0x7F},
         false,
         0,
         anyCue,
         false,
         false,
         "a plain note-on is not SysEx - refused"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x01, 0x31, 0x2E, 0x35, 0xF7},
         true,
         1,
         -1,
         true,
         true,
         "a fractional cue number ('1.5') is reported as NOT ours instead of being rounded to 1"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x01, 0x51, 0x32, 0xF7},
         true,
         0,
         -1,
         true,
         true,
         "a non-numeric cue number ('Q2') is reported as NOT ours"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x01, 0x35},
         false,
         0,
         anyCue,
         false,
         false,
         "a GO cut off before F7 is refused - the cue number may be missing digits"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x01, 0x31, 0x35},
         false,
         0,
         anyCue,
         false,
         false,
         "a longer GO cut off before F7 is refused too"},
        {{0xF0, 0x7F, 0x03, 0x02, 0x7F, 0x02, 0x00},
         false,
         0,
         anyCue,
         false,
         false,
         "a STOP cut off before F7 is refused"},
    };

    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("msctest"), failures);
    for (const MscRow &row : rows) {
        MscResult r;
        const bool accepted = parseMscSysex(row.bytes.data(), row.bytes.size(), ownId, &r);
        bool ok = accepted == row.accepted;
        if (ok && row.accepted) {
            if (row.command != 0)
                ok = ok && r.command == row.command;
            if (row.cue == -1)
                ok = ok && r.cue < 0;
            else if (row.cue != anyCue)
                ok = ok && r.cue == row.cue;
            if (row.checkBad)
                ok = ok && r.cueBad == row.cueBad;
        }
        claim(ok, QString::fromUtf8(row.claim));
    }
    return reportVerdict("[msctest] MSCTEST: %s (%d failed)", failures);
}

ZM_SELF_TEST(zmRunMscTest);
