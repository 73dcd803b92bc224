#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "diagnostics/slotreadback.h"
#include "gpu/compshare.h"
#include "gpu/zmvramtracker.h"
#include "outputs/outputpresenter.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QVariantMap>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr int frameWidth = 15872;
constexpr int frameHeight = 4608;
const QByteArray progSlot = "prog";

struct CropOutput {
    int width;
    int height;
    double sx, sy, sw, sh;
    float inRot;
};

constexpr std::array<CropOutput, 12> cropOutputs = {{
    {1024, 384, 100, 120, 2048, 768, 0},
    {1456, 2496, 2300, 200, 1456, 2496, 0},
    {1280, 720, 4000, 1000, 2560, 1440, 0},
    {1024, 384, 7000, 300, 3072, 1152, 0},
    {1456, 2496, 10500, 900, 1456, 2496, 0},
    {1280, 720, 12300, 3500, 3200, 900, 0},
    {1024, 384, 640, 3600, 3000, 1000, 0},
    {1280, 1024, 4200, 2900, 1600, 1280, 0},
    {1920, 1080, 6500, 2400, 1920, 1080, 30},
    {1024, 384, 9000, 4000, 2048, 600, 0},
    {1280, 720, 13000, 100, 2560, 1440, 0},
    {1024, 768, 8000, 1500, 1024, 768, 0},
}};

struct Producer {
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    GfxTexturePtr frame;
    // Ring textures that already hold the frame: the picture never changes, so a republish
    // needs no new copy of its 279 MB.
    QList<quint64> filled;
};

QVariantMap cropOutputConfig(int index, const CropOutput &o)
{
    QVariantMap slice{{"sx", o.sx}, {"sy", o.sy}, {"sw", o.sw}, {"sh", o.sh},
                      {"ox", 0},    {"oy", 0},    {"ow", o.width}, {"oh", o.height}};
    if (o.inRot != 0)
        slice.insert("inRot", o.inRot);
    return {{"dispW", o.width}, {"dispH", o.height}, {"name", QStringLiteral("CROP%1").arg(index)},
            {"showFps", false}, {"slices", QVariantList{slice}}};
}

QVariantMap rateTestOutputConfig(int w, int h, double sx, double sy)
{
    const QVariantMap slice{{"sx", sx}, {"sy", sy}, {"sw", w}, {"sh", h},
                            {"ox", 0},  {"oy", 0},  {"ow", w}, {"oh", h}};
    return {{"dispW", w}, {"dispH", h}, {"name", "RATE"}, {"showFps", false}, {"slices", QVariantList{slice}}};
}

void publishProgFrame(Producer &p)
{
    const GfxTexturePtr slot =
        CompShare::instance().beginWrite(progSlot, p.device, p.context, frameWidth, frameHeight, false);
    if (!slot)
        return;
    if (!p.filled.contains(slot->storageId())) {
        p.context->copyResource(slot, p.frame);
        p.filled.append(slot->storageId());
    }
    CompShare::instance().publish(progSlot);
    p.context->flush();
}

// Plays the producer of "prog" at 25 frames per second while the thread's events run.
void pumpProgFrames(Producer &p, int ms)
{
    QElapsedTimer timer;
    timer.start();
    qint64 due = 0;
    while (timer.elapsed() < ms) {
        if (timer.elapsed() >= due) {
            publishProgFrame(p);
            due += 40;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

double measurePublishRate(Producer &p, int index, int ms)
{
    const QByteArray slot = "out|" + QByteArray::number(index);
    const quint64 before = CompShare::instance().publishCount(slot);
    pumpProgFrames(p, ms);
    const quint64 after = CompShare::instance().publishCount(slot);
    return double(after - before) * 1000.0 / ms;
}

bool makeTestFrame(Producer &p)
{
    std::vector<uchar> pixels(size_t(frameWidth) * frameHeight * 4);
    for (int y = 0; y < frameHeight; ++y) {
        uchar *row = pixels.data() + size_t(y) * frameWidth * 4;
        for (int x = 0; x < frameWidth; ++x) {
            row[x * 4 + 0] = uchar(x / 64);
            row[x * 4 + 1] = uchar(y / 64);
            row[x * 4 + 2] = 128;
            row[x * 4 + 3] = 255;
        }
    }
    GfxTextureDesc desc;
    desc.width = frameWidth;
    desc.height = frameHeight;
    desc.format = GfxFormat::RGBA8Unorm;
    desc.bindFlags = GfxBindShaderResource;
    GfxSubresourceData data;
    data.data = pixels.data();
    data.rowPitch = frameWidth * 4;
    return gfxSucceeded(createTrackedTexture(__FILE__, __LINE__, p.device.get(), &desc, &data, &p.frame)) &&
           p.frame;
}

// Probes 5 x 5 points of an output's picture against the blocks its rectangle covers.
void checkOutputPicture(Producer &p, int index, const CropOutput &o, const ClaimPrinter &claim)
{
    QByteArray frame;
    int w = 0;
    int h = 0;
    const QByteArray slot = "out|" + QByteArray::number(index);
    const bool read = readSharedSlot(p.device, p.context, slot, &frame, &w, &h);
    if (!read && w == 0) {
        int pw = 0;
        int ph = 0;
        CompShare::instance().publishedSize(slot, &pw, &ph);
        if (pw != o.width || ph != o.height || pw == 0) {
            claim(false, QStringLiteral("output %1 publishes its frame %2x%3 (got %4x%5)")
                             .arg(index).arg(o.width).arg(o.height).arg(pw).arg(ph));
            return;
        }
        claim(false, QStringLiteral("output %1: frame read back").arg(index));
        return;
    }
    if (w != o.width || h != o.height) {
        claim(false, QStringLiteral("output %1 publishes its frame %2x%3 (got %4x%5)")
                         .arg(index).arg(o.width).arg(o.height).arg(w).arg(h));
        return;
    }
    const double r = o.inRot * 3.14159265358979323846 / 180.0;
    int matched = 0;
    QString firstMiss;
    for (int j = 1; j <= 5; ++j) {
        for (int k = 1; k <= 5; ++k) {
            const double fx = o.inRot != 0 ? 0.2 + 0.1 * k : k / 6.0;
            const double fy = o.inRot != 0 ? 0.2 + 0.1 * j : j / 6.0;
            const int px = int(w * fx);
            const int py = int(h * fy);
            const double dx = (fx - 0.5) * o.sw;
            const double dy = (fy - 0.5) * o.sh;
            const double cx = o.sx + o.sw / 2;
            const double cy = o.sy + o.sh / 2;
            const int wantX = int((dx * std::cos(r) - dy * std::sin(r) + cx) / 64);
            const int wantY = int((dx * std::sin(r) + dy * std::cos(r) + cy) / 64);
            const auto *pixel = reinterpret_cast<const uchar *>(frame.constData()) + (qsizetype(py) * w + px) * 4;
            const int red = pixel[0];
            const int green = pixel[1];
            if (std::abs(red - wantX) <= 1 && std::abs(green - wantY) <= 1) {
                ++matched;
            } else if (firstMiss.isEmpty()) {
                firstMiss = QStringLiteral(" (first miss at %1,%2: block %3,%4, want %5,%6)")
                                .arg(px).arg(py).arg(red).arg(green).arg(wantX).arg(wantY);
            }
        }
    }
    claim(matched == 25, QStringLiteral("output %1 (%2x%3%4) shows exactly its rect of the composition: %5/%6 points%7")
                             .arg(index).arg(w).arg(h)
                             .arg(o.inRot != 0 ? QStringLiteral(", input rotated 30 deg") : QString())
                             .arg(matched).arg(25).arg(firstMiss));
}

} // namespace

// Outputs that read a huge "prog" copy only their own rectangle and show exactly it; preview-only
// outputs follow the preview rate cap while device outputs keep the project rate.
int zmRunOutCropTest()
{
    int failures = 0;
    const ClaimPrinter claim("outcrop", failures);

    Producer producer;
    if (!makeSelfTestDevice(&producer.device, &producer.context)) {
        qInfo("[outcrop] OUTCROPTEST: no D3D11 device -> RED");
        return 1;
    }
    if (!makeTestFrame(producer)) {
        qInfo("[outcrop] OUTCROPTEST: source frame not created -> RED");
        return 1;
    }
    publishProgFrame(producer);

    auto presenter = std::make_unique<OutputPresenter>();
    presenter->setFps(25);
    double budget = 0;
    for (int i = 0; i < int(cropOutputs.size()); ++i) {
        const CropOutput &o = cropOutputs[size_t(i)];
        presenter->openHeadless(i, o.width, o.height, false);
        presenter->setOutputConfig(i, cropOutputConfig(i, o));
        const double r = o.inRot * 3.14159265358979323846 / 180.0;
        const double bw = std::fabs(o.sw * std::cos(r)) + std::fabs(o.sh * std::sin(r));
        const double bh = std::fabs(o.sw * std::sin(r)) + std::fabs(o.sh * std::cos(r));
        budget += (bw + 128) * (bh + 128) * 4;
    }
    pumpProgFrames(producer, 2500);

    const qint64 copyBytes = CompShare::instance().consumerCopyBytes(progSlot);
    qInfo("[outcrop]   own copies of prog: %.1f MB (12 full frames would be %.1f MB; the rects the outputs "
          "take + alignment: %.1f MB)",
          copyBytes / 1048576.0, 3348.0, budget / 1048576.0);
    claim(copyBytes != 0, "SETUP: the outputs really read prog through their own copy (D3D11.4 fences present)");
    claim(budget >= double(copyBytes), QStringLiteral("each output copies only the rect it shows: %1 MB <= %2 MB")
                                           .arg(copyBytes / 1048576.0, 0, 'f', 1)
                                           .arg(budget / 1048576.0, 0, 'f', 1));

    for (int i = 0; i < int(cropOutputs.size()); ++i)
        checkOutputPicture(producer, i, cropOutputs[size_t(i)], claim);

    // The rate outputs are measured alone: on a software GPU the twelve crop outputs' copies
    // would use up the machine and the measurement would be of the machine, not the cap.
    for (int i = 0; i < int(cropOutputs.size()); ++i)
        presenter->closeHeadless(i);
    pumpProgFrames(producer, 300);

    presenter->openHeadless(12, 640, 360, true);
    presenter->setOutputConfig(12, rateTestOutputConfig(640, 360, 2000, 2000));
    presenter->openHeadless(13, 640, 360, false);
    presenter->setOutputConfig(13, rateTestOutputConfig(640, 360, 3000, 2000));
    pumpProgFrames(producer, 1200);

    struct CapRow {
        int cap;
        double low;
        double high;
        const char *lowText;
        const char *highText;
    };
    for (const CapRow &row : {CapRow{0, 21, 28, "21", "28"}, CapRow{12, 10, 13.2, "10", "13.2"},
                              CapRow{4, 3, 4.7, "3", "4.7"}}) {
        presenter->setPreviewFpsCap(row.cap);
        pumpProgFrames(producer, 500);
        const double previewRate = measurePublishRate(producer, 12, 3000);
        const double deviceRate = measurePublishRate(producer, 13, 1000);
        qInfo("[outcrop]   preview fps cap %d: preview-only output %.1f fps, device output %.1f fps", row.cap,
              previewRate, deviceRate);
        const QString capText = row.cap == 0 ? QStringLiteral("project") : QString::number(row.cap);
        claim(previewRate >= row.low && previewRate <= row.high,
              QStringLiteral("preview fps %1: a preview-only output draws %2 fps (want %3..%4)")
                  .arg(capText).arg(previewRate, 0, 'f', 1).arg(row.lowText, row.highText));
        claim(deviceRate >= 21, QStringLiteral("preview fps %1: an output that feeds a device stays at project rate (%2 fps)")
                                    .arg(capText).arg(deviceRate, 0, 'f', 1));
    }

    presenter->setPreviewFpsCap(0);
    presenter->closeHeadless(12);
    presenter->closeHeadless(13);
    pumpProgFrames(producer, 300);
    CompShare::instance().remove(progSlot);
    producer.frame.reset();
    const int code = reportVerdict("[outcrop] OUTCROPTEST %s (%d failures)", failures);
    presenter.reset();
    return code;
}

ZM_SELF_TEST(zmRunOutCropTest);
