#include "net/nodesnapdatagram.h"
#include "net/syncdatagrams.h"

#include <QBuffer>
#include <QColor>

#include <gtest/gtest.h>

namespace
{

const QByteArray runKey(32, 'K');

QByteArray picture(int w, int h, const char *format = "JPG")
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 60);
    return bytes;
}

QByteArray snapDatagram(const QJsonValue &output, const QByteArray &img, quint64 counter,
                        const QByteArray &key = runKey, const QString &run = "r1",
                        const QString &id = "node-1")
{
    return signSyncMessage(
        QJsonObject{
            {"k", "sn"}, {"id", id}, {"o", output}, {"img", QString::fromLatin1(img.toBase64())}},
        key, {run, counter, 1});
}

TEST(NodeSnapDatagram, TakesASignedJpegOfAnOutput)
{
    NodeSnapReplayTable replay;
    const NodeSnapReceipt r =
        readNodeSnapDatagram(snapDatagram(2, picture(256, 144), 1), "master", runKey, replay);
    ASSERT_EQ(r.output, 2);
    EXPECT_EQ(r.image.size(), QSize(256, 144));
    EXPECT_NEAR(qRed(r.image.pixel(128, 72)), 200, 30);
}

TEST(NodeSnapDatagram, RefusesWhatTheMasterMustNotShow)
{
    const QByteArray jpeg = picture(64, 36);
    QByteArray tooBig = jpeg;
    tooBig.append(QByteArray(nodeSnapMaxBytes + 1 - jpeg.size(), '\0'));
    QByteArray unsignedSnap = snapDatagram(2, jpeg, 1);
    unsignedSnap.truncate(unsignedSnap.lastIndexOf('|'));
    const struct {
        const char *what;
        QByteArray datagram;
    } cases[] = {
        {"unsigned", unsignedSnap},
        {"other code", snapDatagram(2, jpeg, 1, QByteArray(32, 'F'))},
        {"own", snapDatagram(2, jpeg, 1, runKey, "r1", "master")},
        {"output 64", snapDatagram(64, jpeg, 1)},
        {"output -1", snapDatagram(-1, jpeg, 1)},
        {"output as text", snapDatagram("2", jpeg, 1)},
        {"48001 bytes", snapDatagram(2, tooBig, 1)},
        {"empty picture", snapDatagram(2, QByteArray(), 1)},
        {"PNG", snapDatagram(2, picture(64, 36, "PNG"), 1)},
        {"641 pixels wide", snapDatagram(2, picture(641, 360), 1)},
        {"361 pixels high", snapDatagram(2, picture(640, 361), 1)},
        {"short", "{}|00"},
    };
    for (const auto &c : cases) {
        NodeSnapReplayTable replay;
        EXPECT_EQ(readNodeSnapDatagram(c.datagram, "master", runKey, replay).output, -1) << c.what;
    }
    NodeSnapReplayTable replay;
    EXPECT_EQ(readNodeSnapDatagram(snapDatagram(2, picture(640, 360), 1), "master", runKey, replay)
                  .output,
              2);
}

TEST(NodeSnapDatagram, ReplaysAreRefusedAndARestartedNodeIsTaken)
{
    const QByteArray jpeg = picture(32, 18);
    NodeSnapReplayTable replay;
    const QByteArray first = snapDatagram(1, jpeg, 5);
    EXPECT_EQ(readNodeSnapDatagram(first, "master", runKey, replay).output, 1);
    EXPECT_EQ(readNodeSnapDatagram(first, "master", runKey, replay).output, -1);
    EXPECT_EQ(readNodeSnapDatagram(snapDatagram(1, jpeg, 4), "master", runKey, replay).output, -1);
    EXPECT_EQ(readNodeSnapDatagram(snapDatagram(1, jpeg, 6), "master", runKey, replay).output, 1);
    EXPECT_EQ(readNodeSnapDatagram(snapDatagram(1, jpeg, 1, runKey, "r2"), "master", runKey, replay)
                  .output,
              1);
}

TEST(NodeSnapDatagram, DataUriText)
{
    EXPECT_EQ(nodeSnapBase64("data:image/jpeg;base64,QUJD"), "QUJD");
    EXPECT_EQ(nodeSnapBase64("QUJD"), "QUJD");
    EXPECT_EQ(nodeSnapBase64("a,b,c"), "b,c");
}

} // namespace
