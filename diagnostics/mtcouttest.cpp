#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "control/midirouter.h"
#include "control/mtccodec.h"
#include "control/mtcreader.h"

#include <memory>

namespace
{

QString timeText(int h, int m, int s, int f)
{
    return QStringLiteral("%1:%2:%3:%4")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(f, 2, 10, QLatin1Char('0'));
}

struct MtcRow {
    const char *label;
    int h, m, s, f;
    int fps;
    bool dropFrame;
    int eh, em, es, ef;
};

} // namespace

int zmRunMtcOutTest()
{
    int failures = 0;
    const ClaimPrinter claim(QStringLiteral("mtcouttest"), failures);

    const MtcRow rows[] = {
        {"round hour, the usual show start", 10, 0, 0, 0, 25, false, 10, 0, 0, 2},
        {"an arbitrary time", 1, 23, 45, 12, 25, false, 1, 23, 45, 14},
        {"24 fps (film)", 0, 0, 0, 1, 24, false, 0, 0, 0, 3},
        {"the last frame before midnight (30 fps)", 23, 59, 59, 29, 30, false, 0, 0, 0, 1},
        {"29.97 drop-frame", 12, 30, 15, 20, 30, true, 12, 30, 15, 22},
        {"zero - the value a silent bug would also produce", 0, 0, 0, 0, 25, false, 0, 0, 0, 2},
    };
    for (const MtcRow &row : rows) {
        const QString label = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(row.label),
                                                            timeText(row.h, row.m, row.s, row.f));
        const int code = mtcRateCode(row.fps, row.dropFrame);
        auto reader = std::make_unique<MtcReader>();
        bool encoded = true;
        for (int piece = 0; piece < 8; ++piece) {
            const int byte = mtcQuarterFramePiece(piece, row.h, row.m, row.s, row.f, code);
            if (byte < 0 || byte > 0x7F) {
                claim(false, QStringLiteral("%1 - the generator returned a byte outside 0..0x7F")
                                 .arg(label));
                encoded = false;
                break;
            }
            reader->handleShortMessage(uint32_t(byte) * 256 + 0xF1);
        }
        if (!encoded)
            continue;
        const QString expected = timeText(row.eh, row.em, row.es, row.ef);
        claim(reader->tc() == expected, QStringLiteral("%1 -> the reader sees %2 (got '%3')")
                                            .arg(label, expected, reader->tc()));
        claim(reader->fps() == row.fps, QStringLiteral("%1 -> the reader sees %2 fps (got %3)")
                                            .arg(label)
                                            .arg(row.fps)
                                            .arg(reader->fps()));
    }

    claim(mtcQuarterFramePiece(-1, 10, 0, 0, 0, 1) < 0,
          QStringLiteral("a piece index outside 0..7 is refused, not silently zeroed"));
    claim(mtcQuarterFramePiece(8, 10, 0, 0, 0, 1) < 0,
          QStringLiteral("piece 8 (there are only eight, 0..7) is refused"));
    claim(mtcQuarterFramePiece(0, 99, 0, 0, 0, 1) < 0,
          QStringLiteral("an hour outside 0..23 is refused"));
    claim(mtcQuarterFramePiece(0, 10, 0, 0, 99, 1) < 0,
          QStringLiteral("a frame outside 0..29 is refused"));

    {
        MidiRouter router;
        router.mtcStart(QStringLiteral("ZOMO-GATE-NO-SUCH-PORT"), 25, false, 3600.0);
        const bool before = router.mtcOutRunning();
        router.rescan();
        const bool after = router.mtcOutRunning();
        qInfo("[mtcouttest]   MTC OUT running before rescan=%d after=%d", int(before), int(after));
        claim(before, QStringLiteral("setup: MTC OUT started"));
        claim(after,
              QStringLiteral(
                  "re-opening the MIDI ports (a controller plugged in, MTC IN chosen) keeps MTC "
                  "OUT running"));
        router.mtcStop();
    }
    return reportVerdict("[mtcouttest] MTCOUTTEST: %s (%d failed)", failures);
}

ZM_SELF_TEST(zmRunMtcOutTest);
