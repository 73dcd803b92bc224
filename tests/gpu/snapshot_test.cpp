#include "compsharetestsupport.h"

#include "gpu/snapshot.h"
#include "gpu/zmvramtracker.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace
{

qint64 snapshotTagBytes()
{
    for (const VramAllocation &row : listVramAllocations()) {
        if (row.tag == "snapshot")
            return row.bytes;
    }
    return 0;
}

class SnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        producer = makeTestDevice();
        ASSERT_TRUE(producer);
    }
    void TearDown() override { CompShare::instance().releaseProducer(producer); }

    // Publishes a frame whose left half is `left` and right half transparent black.
    void publish(const QByteArray &slot, int w, int h, std::array<quint8, 4> left)
    {
        QByteArray pixels(w * h * 4, 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w / 2; ++x)
                std::copy(left.begin(), left.end(), pixels.data() + (y * w + x) * 4);
        }
        GfxContext *ctx = producer->immediateContext();
        const GfxTexturePtr target = CompShare::instance().beginWrite(slot, producer, ctx, w, h);
        ASSERT_TRUE(target);
        ASSERT_EQ(ctx->updateSubresource(target, 0, nullptr, pixels.constData(), w * 4), GfxOk);
        CompShare::instance().publish(slot, producer);
    }

    CompShareTestClock clock;
    GfxDevicePtr producer;
};

TEST_F(SnapshotTest, RefusalsNameTheSlotAndLeaveTheBufferAlone)
{
    int w = -1;
    int h = -1;
    EXPECT_EQ(snapshotTexture("out|7", 640, true, 78, nullptr, &w, &h, -1),
              "no buffer to write the frame into");
    QByteArray out("kept");
    EXPECT_EQ(snapshotTexture("out|never", 640, true, 78, &out, &w, &h, -1),
              "output \"out|never\" is not publishing frames (closed or frozen) - open it first");
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(w, -1);

    // Frozen for 2.5 s: refused at 2000 ms, the last frame at -1.
    publish("s|frozen", 32, 16, {255, 0, 0, 255});
    clock.advance(2500);
    EXPECT_EQ(snapshotTexture("s|frozen", 0, false, 0, &out, &w, &h, 2000),
              "output \"s|frozen\" is not publishing frames (closed or frozen) - open it first");
    EXPECT_EQ(snapshotTexture("s|frozen", 0, false, 0, &out, &w, &h, -1), QString());
    EXPECT_EQ(QSize(w, h), QSize(32, 16));
    CompShare::instance().remove("s|frozen");
    CompShare::instance().remove("out|never");
}

TEST_F(SnapshotTest, ImagesShrinkToTheWidthLimitAndLoseTheirAlpha)
{
    const QByteArray slot = "s|sizes";
    publish(slot, 1920, 1080, {0, 0, 255, 128});
    const qint64 ledgerBefore = snapshotTagBytes();
    struct Case {
        int maxWidth;
        bool jpeg;
        QSize size;
    };
    const Case cases[] = {{640, true, {640, 360}},
                          {640, false, {640, 360}},
                          {1920, true, {1920, 1080}},
                          {4000, false, {1920, 1080}},
                          {0, true, {1920, 1080}}};
    for (const Case &c : cases) {
        QByteArray out;
        int w = 0;
        int h = 0;
        ASSERT_EQ(snapshotTexture(slot, c.maxWidth, c.jpeg, 78, &out, &w, &h, 2000), QString());
        EXPECT_EQ(QSize(w, h), c.size);
        QBuffer buffer(&out);
        QImageReader reader(&buffer, c.jpeg ? "JPEG" : "PNG");
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), c.size);
        EXPECT_FALSE(image.hasAlphaChannel());
        // Left half blue, the transparent right half black.
        const QColor left = image.pixelColor(image.width() / 4, image.height() / 2);
        const QColor right = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
        EXPECT_GT(left.blue(), 200);
        EXPECT_LT(left.red(), 40);
        EXPECT_LT(right.blue(), 40);
    }
    // Nothing is kept between calls.
    EXPECT_EQ(snapshotTagBytes(), ledgerBefore);
    CompShare::instance().remove(slot);
}

} // namespace
