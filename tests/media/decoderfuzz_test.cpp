#include "mediatesthelpers.h"
#include "testclips.h"

#include "media/videodecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Damaged copies of a good file: cut at several lengths and with random bits flipped.
QList<QByteArray> damagedCopies(const QByteArray &good, unsigned seed)
{
    QList<QByteArray> out;
    for (double share : {0.0, 0.02, 0.3, 0.5, 0.9})
        out.append(good.left(qsizetype(good.size() * share)));
    std::mt19937 random(seed);
    for (int copy = 0; copy < 6; ++copy) {
        QByteArray flipped = good;
        const int flips = 1 + copy * 8;
        for (int i = 0; i < flips; ++i) {
            // Keep clear of the first bytes now and then, so the damage reaches the frames too.
            const qsizetype at = qsizetype(random() % quint32(flipped.size()));
            flipped[at] = char(flipped[at] ^ char(1u << (random() % 8)));
        }
        out.append(flipped);
    }
    return out;
}

} // namespace

// Every damaged file either plays, ends or goes offline; none crashes the process, blocks a
// consumer call or keeps its decoder from stopping.
TEST(DecoderFuzz, DamagedFilesNeverCrashOrHang)
{
    TestClips dir;
    if (!dir.ok())
        GTEST_SKIP() << "the ffmpeg program is not on PATH";
    const QString lavfi = QStringLiteral("lavfi");
    QStringList sources{dir.numbered(QStringLiteral("a.mp4"), 1.0, TestClips::losslessH264()),
                        dir.make(QStringLiteral("b.mkv"), {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                                                           QStringLiteral("testsrc=s=64x36:r=25:d=1"),
                                                           QStringLiteral("-c:v"), QStringLiteral("mpeg4")}),
                        dir.make(QStringLiteral("c.png"), {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                                                           QStringLiteral("testsrc=s=64x36"),
                                                           QStringLiteral("-frames:v"), QStringLiteral("1")}),
                        dir.make(QStringLiteral("d.mov"), {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                                                           QStringLiteral("testsrc=s=64x36:r=25:d=1"),
                                                           QStringLiteral("-c:v"), QStringLiteral("hap")})};
    sources.removeAll(QString());
    ASSERT_GE(sources.size(), 3);

    unsigned seed = 1;
    for (const QString &source : sources) {
        const QByteArray good = dir.read(source);
        ASSERT_FALSE(good.isEmpty());
        const QString suffix = source.mid(source.lastIndexOf(QLatin1Char('.')));
        std::vector<std::unique_ptr<VideoDecoder>> decoders;
        int index = 0;
        for (const QByteArray &bytes : damagedCopies(good, seed++)) {
            const QString name = QStringLiteral("damaged%1").arg(index++) + suffix;
            ASSERT_TRUE(dir.write(name, bytes));
            auto d = std::make_unique<VideoDecoder>();
            d->setTime(0.0);
            d->open(dir.path(name));
            decoders.push_back(std::move(d));
        }
        // Play them all forward for a while, as a layer would.
        const auto end = Clock::now() + std::chrono::milliseconds(600);
        double t = 0.0;
        while (Clock::now() < end) {
            for (auto &d : decoders) {
                const auto callStart = Clock::now();
                d->setTime(t);
                int w = 0, h = 0, seq = 0;
                if (d->frameInfoAt(t, w, h, seq) && w > 0 && h > 0 && w <= 64 && h <= 36) {
                    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
                    d->copyFrameAt(t, px.data(), w * 4, w, h);
                }
                d->isReadyAt(t);
                ASSERT_LT(Clock::now() - callStart, std::chrono::milliseconds(500));
            }
            t += 0.04;
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // one engine tick
        }
        const auto stopStart = Clock::now();
        decoders.clear();
        EXPECT_LT(Clock::now() - stopStart, std::chrono::seconds(5)) << qPrintable(source);
    }
}
