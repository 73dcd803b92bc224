#include "control/qrcode.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

bool maskHolds(int mask, int x, int y)
{
    switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (y / 2 + x / 3) % 2 == 0;
    case 5: return (x * y) % 2 + (x * y) % 3 == 0;
    case 6: return ((x * y) % 2 + (x * y) % 3) % 2 == 0;
    default: return ((x + y) % 2 + (x * y) % 3) % 2 == 0;
    }
}

// The mask a symbol's drawn format information names (level M), -1 when none matches.
int drawnMask(const QrMatrix &m)
{
    for (int mask = 0; mask < 8; ++mask) {
        const int bits = qrFormatBits(0, mask);
        bool same = true;
        for (int i = 0; i <= 5 && same; ++i)
            same = (m[i][8] != 0) == (((bits >> i) & 1) != 0);
        if (same)
            return mask;
    }
    return -1;
}

QImage toImage(const QrMatrix &m, int scale = 4, int quiet = 4)
{
    const int n = int(m.size());
    QImage img((n + 2 * quiet) * scale, (n + 2 * quiet) * scale, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (m[y][x])
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        img.setPixel((x + quiet) * scale + dx, (y + quiet) * scale + dy, qRgb(0, 0, 0));
    return img;
}

QByteArray text(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char('a' + i % 26));
    return b;
}

} // namespace

TEST(QrCode, BuildingBlocksGiveTheStandardsValues)
{
    EXPECT_EQ(qrFormatBits(0, 0), 0x5412);
    EXPECT_EQ(qrFormatBits(1, 0), 0x77C4);
    EXPECT_EQ(qrVersionBits(7), 0x07C94);
    EXPECT_EQ(qrVersionBits(10), 0x0A4D3);
    EXPECT_EQ(gfMultiply(0x80, 2), 0x1D);
    EXPECT_EQ(gfMultiply(7, 1), 7);
    // The well-known "HELLO WORLD" version 1-M data codewords and their 10 error bytes.
    const QByteArray data = QByteArray::fromHex("205b0b78d172dc4d4340ec11ec11ec11");
    EXPECT_EQ(rsRemainder(data, 10).toHex(), QByteArray("c4232777ebd7e7e25d17"));
}

TEST(QrCode, VersionFollowsTheLength)
{
    const struct {
        int bytes;
        int version;
    } rows[] = {{0, 1}, {14, 1}, {15, 2}, {25, 2}, {26, 2}, {27, 3}, {152, 8}, {153, 9},
                {180, 9}, {181, 10}, {213, 10}};
    for (const auto &r : rows) {
        int v = 0;
        const QrMatrix m = encodeQrCode(text(r.bytes), &v);
        EXPECT_EQ(v, r.version) << r.bytes << " bytes";
        EXPECT_EQ(m.size(), 4 * r.version + 17) << r.bytes << " bytes";
    }
    EXPECT_TRUE(encodeQrCode(text(214)).isEmpty());
    EXPECT_EQ(qrText(QString::fromLatin1(text(214))), QString());
}

TEST(QrCode, TextFormOfAnAddress)
{
    const QString url = QStringLiteral("http://192.168.1.10:7720/");
    ASSERT_EQ(url.size(), 25);
    const QString t = qrText(url);
    EXPECT_EQ(t.size(), 628);
    EXPECT_TRUE(t.startsWith(QLatin1String("25:")));
    EXPECT_EQ(t.mid(3).count(QLatin1Char('1')) + t.mid(3).count(QLatin1Char('0')), 625);
}

TEST(QrCode, ChosenMaskHasTheLowestPenaltyAndTheLowerNumberOnTies)
{
    for (int len : {0, 5, 25, 60, 120, 213}) {
        int v = 0;
        int mask = -1;
        const QrMatrix best = encodeQrCode(text(len), &v, &mask);
        ASSERT_EQ(drawnMask(best), mask);
        const QrMatrix fn = qrFunctionModules(v);
        const int bestPenalty = qrPenalty(best);
        for (int other = 0; other < 8; ++other) {
            QrMatrix m = best;
            for (int y = 0; y < m.size(); ++y)
                for (int x = 0; x < m.size(); ++x)
                    if (!fn[y][x] && maskHolds(mask, x, y) != maskHolds(other, x, y))
                        m[y][x] ^= 1;
            const int bits = qrFormatBits(0, other);
            const int n = int(m.size());
            for (int i = 0; i <= 5; ++i)
                m[i][8] = (bits >> i) & 1;
            m[7][8] = (bits >> 6) & 1;
            m[8][8] = (bits >> 7) & 1;
            m[8][7] = (bits >> 8) & 1;
            for (int i = 9; i < 15; ++i)
                m[8][14 - i] = (bits >> i) & 1;
            for (int i = 0; i < 8; ++i)
                m[8][n - 1 - i] = (bits >> i) & 1;
            for (int i = 8; i < 15; ++i)
                m[n - 15 + i][8] = (bits >> i) & 1;
            const int p = qrPenalty(m);
            if (other < mask)
                EXPECT_GT(p, bestPenalty) << len << " bytes, mask " << other;
            else
                EXPECT_GE(p, bestPenalty) << len << " bytes, mask " << other;
        }
    }
}

TEST(QrCode, PenaltyRules)
{
    // All light 21x21: N1 = 2 * 21 * (3 + 16), N2 = 20 * 20 * 3, N4 = 10 * 9 (0 % dark).
    const QrMatrix light(21, QByteArray(21, '\0'));
    EXPECT_EQ(qrPenalty(light), 2 * 21 * 19 + 1200 + 90);
    // A checkerboard has no runs and no blocks, and 221 of 441 dark modules cost nothing.
    QrMatrix board(21, QByteArray(21, '\0'));
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            board[y][x] = char((x + y) % 2 == 0);
    EXPECT_EQ(qrPenalty(board), 0);
}

// Another encoder of the same symbol: equal modules once each symbol's own mask is removed.
TEST(QrCode, SameModulesAsQrencodeOnceMasksAreRemoved)
{
    const QString qrencode = QStandardPaths::findExecutable(QStringLiteral("qrencode"));
    if (qrencode.isEmpty())
        GTEST_SKIP() << "qrencode is not installed";
    // qrencode takes no empty input.
    const QList<QByteArray> inputs = {"http://192.168.1.10:7720/", "x", text(14), text(15),
                                      text(100), text(153), text(213),
                                      QStringLiteral("Bühne – Ä").toUtf8()};
    for (const QByteArray &in : inputs) {
        QProcess p;
        p.start(qrencode, {QStringLiteral("-l"), QStringLiteral("M"), QStringLiteral("-8"),
                           QStringLiteral("-m"), QStringLiteral("0"), QStringLiteral("-t"),
                           QStringLiteral("ASCII"), QStringLiteral("-o"), QStringLiteral("-")});
        ASSERT_TRUE(p.waitForStarted());
        p.write(in);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished());
        QrMatrix theirs;
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            QByteArray row;
            for (qsizetype i = 0; i + 1 < line.size(); i += 2)
                row.append(line[i] == '#' ? '\1' : '\0');
            theirs.append(row);
        }
        int v = 0;
        int mask = 0;
        const QrMatrix ours = encodeQrCode(in, &v, &mask);
        ASSERT_EQ(theirs.size(), ours.size()) << in.constData();
        const int theirMask = drawnMask(theirs);
        ASSERT_GE(theirMask, 0);
        const QrMatrix fn = qrFunctionModules(v);
        int differing = 0;
        for (int y = 0; y < ours.size(); ++y)
            for (int x = 0; x < ours.size(); ++x) {
                if (fn[y][x])
                    continue;
                const bool a = (ours[y][x] != 0) != maskHolds(mask, x, y);
                const bool b = (theirs[y][x] != 0) != maskHolds(theirMask, x, y);
                differing += a != b;
            }
        EXPECT_EQ(differing, 0) << in.constData();
    }
}

// A real decoder reads our symbols back.
TEST(QrCode, ZbarReadsTheSymbolsBack)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QList<QByteArray> inputs = {"http://10.0.0.2:7720/", "http://192.168.178.120:65534/",
                                      text(42), text(106), text(213)};
    for (const QByteArray &in : inputs) {
        const QString png = dir.filePath(QStringLiteral("code.png"));
        ASSERT_TRUE(toImage(encodeQrCode(in)).save(png));
        QProcess p;
        p.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.readAllStandardOutput().trimmed(), in.trimmed());
    }
}
