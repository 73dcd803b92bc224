#include "ml/zmpersonmatte.h"

#include "lyricslogcapture.h"
#include "ml/bodytracker.h"
#include "mltestsupport.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>

namespace
{

TEST(PersonMatteSize, AnalysisSizeFollowsTheAskedHeightAndItsLimits)
{
    struct Case {
        float rw, rh;
        int asked;
        bool ok;
        int w, h;
    };
    const Case cases[] = {
        {15.9f, 100, 720, false, 0, 0},       {100, 15.9f, 720, false, 0, 0},
        {16, 16, 720, true, 16, 16},          {3840, 2160, 720, true, 1280, 720},
        {3840, 2160, 4000, true, 3840, 2160}, {100, 10000, 720, true, 16, 720},
        {100000, 100, 720, true, 4096, 100},  {1000, 20, 10, true, 800, 16},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(matteAnalysisSize(c.rw, c.rh, c.asked, &w, &h), c.ok) << c.rw << "x" << c.rh;
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.rw << "x" << c.rh;
            EXPECT_EQ(h, c.h) << c.rw << "x" << c.rh;
        }
    }
}

std::atomic<qint64> fakeNowMs{1000};
qint64 fakeNow()
{
    return fakeNowMs.load();
}

class PersonMatteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GfxDevice::create(GfxDisplay::instance(), {}, nullptr, 0, &m_device), GfxOk);
        m_context = m_device->immediateContext();
        fakeNowMs = 1000;
        setPersonMatteClockForTest(&fakeNow);
    }
    void TearDown() override { setPersonMatteClockForTest(nullptr); }

    // An RGBA texture of the picture (alpha as given).
    GfxTextureViewPtr upload(const QImage &picture)
    {
        const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
        GfxTextureDesc desc;
        desc.width = rgba.width();
        desc.height = rgba.height();
        desc.format = GfxFormat::RGBA8Unorm;
        desc.bindFlags = GfxBindShaderResource;
        const GfxSubresourceData data{rgba.constBits(), int(rgba.bytesPerLine()), 0};
        GfxTexturePtr texture;
        GfxTextureViewPtr view;
        EXPECT_EQ(m_device->createTexture2D(desc, &data, &texture), GfxOk);
        EXPECT_EQ(m_device->createShaderResourceView(texture, &view), GfxOk);
        m_size = rgba.size();
        return view;
    }
    GfxTextureViewPtr call(PersonMatte &m, const GfxTextureViewPtr &source, bool exact,
                           MatteOutput *out = nullptr, int asked = 720)
    {
        static const float whole[4] = {0, 0, 1, 1};
        MatteOutput ignored;
        return startPersonMatte(m, m_device.get(), m_context, source, m_size.width(),
                                m_size.height(), whole, asked, exact, out ? out : &ignored);
    }

    GfxDevicePtr m_device;
    GfxContext *m_context = nullptr;
    QSize m_size;
};

// A scripted analysis: a person (with a full mask) on the frames the script says.
struct Script {
    std::vector<bool> found;
    size_t next = 0;
    bool wrongMaskSize = false;
    QByteArray lastPixels;
    int lastWidth = 0;
    MatteAnalyser analyser()
    {
        return [this](const uint8_t *rgb, int w, int h, PoseResult *pose, FaceResult *) {
            lastPixels = QByteArray(reinterpret_cast<const char *>(rgb), w * h * 3);
            lastWidth = w;
            const bool person = next < found.size() ? bool(found[next]) : true;
            ++next;
            pose->found = person;
            pose->presence = person ? 1.0f : 0.0f;
            if (person) {
                pose->regionMask.assign(wrongMaskSize ? 100 : 65536, 0.75f);
                pose->region = {float(w) / 2, float(h) / 2, float(h), 0.25f, true};
                pose->landmarks[0] = {0.25f, 0.5f, 0.0f, 0.9f};
            }
            return 5.0f;
        };
    }
};

TEST_F(PersonMatteTest, ExactModeAnalysesTheFramePremultipliedAndAnswersAtOnce)
{
    QImage picture(64, 36, QImage::Format_RGBA8888);
    picture.fill(QColor(200, 100, 50, 128));
    const GfxTextureViewPtr source = upload(picture);
    PersonMatte matte;
    Script script;
    matte.setAnalyser(script.analyser());
    MatteOutput out;
    const GfxTextureViewPtr mask = call(matte, source, true, &out);
    ASSERT_TRUE(mask);
    ASSERT_EQ(script.lastPixels.size(), 64 * 36 * 3);
    const uchar *p = reinterpret_cast<const uchar *>(script.lastPixels.constData());
    EXPECT_NEAR(p[0], 100, 1);
    EXPECT_NEAR(p[1], 50, 1);
    EXPECT_NEAR(p[2], 25, 1);
    const float expected[11] = {0, 0, 1, 1, 64, 36, 32, 18, 36, 0.25f, 1};
    for (int i = 0; i < 11; ++i)
        EXPECT_FLOAT_EQ(out.v[i], expected[i]) << i;
    for (int i = 11; i < 16; ++i)
        EXPECT_EQ(out.v[i], 0.0f);
    EXPECT_EQ(matte.snapshot().lag, 0);
    EXPECT_TRUE(matte.snapshot().poseFound);
    EXPECT_EQ(matte.snapshot().analysisWidth, 64);
    EXPECT_FLOAT_EQ(matte.snapshot().pose[0][0], 0.25f);
    // The mask went up whole.
    QByteArray bytes;
    int pitch = 0;
    ASSERT_EQ(m_context->readSubresource(mask->texture(), 0, &bytes, &pitch), GfxOk);
    float corner = 0;
    std::memcpy(&corner, bytes.constData() + 255 * pitch + 255 * 4, 4);
    EXPECT_FLOAT_EQ(corner, 0.75f);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(call(matte, source, true));
        EXPECT_EQ(matte.snapshot().lag, 0);
        EXPECT_EQ(matte.frameCounter(), 2 + i);
    }
}

TEST_F(PersonMatteTest, ARectangleUnderSixteenPixelsChangesNothing)
{
    QImage picture(64, 36, QImage::Format_RGBA8888);
    picture.fill(Qt::white);
    const GfxTextureViewPtr source = upload(picture);
    PersonMatte matte;
    Script script;
    matte.setAnalyser(script.analyser());
    const float narrow[4] = {0, 0, 15.9f / 64, 1};
    MatteOutput out;
    out.v[3] = 7;
    EXPECT_FALSE(startPersonMatte(matte, m_device.get(), m_context, source, 64, 36, narrow, 720,
                                  true, &out));
    EXPECT_EQ(out.v[3], 0.0f);
    EXPECT_EQ(matte.frameCounter(), 0);
    EXPECT_EQ(script.next, 0u);
    EXPECT_EQ(personMatteStatus(1).value(QStringLiteral("count")).toInt(), 0);
}

// After a loss the mask comes back on the second detection in a row; the first detection of a
// matte, and every detection of a tracker's matte, counts at once.
TEST_F(PersonMatteTest, ADetectionAfterALossIsConfirmedOnceMore)
{
    QImage picture(64, 36, QImage::Format_RGBA8888);
    picture.fill(Qt::white);
    const GfxTextureViewPtr source = upload(picture);
    const std::vector<bool> seen = {true, false, true, true, false, true, true};
    struct Case {
        bool matteEnabled;
        bool wrongMaskSize;
        std::vector<bool> masks;
    };
    const Case cases[] = {
        {true, false, {true, false, false, true, false, false, true}},
        {false, false, seen},
        {true, true, {false, false, false, false, false, false, false}},
    };
    for (const Case &c : cases) {
        PersonMatte matte;
        setTrackingModes(matte, c.matteEnabled, false);
        Script script;
        script.found = seen;
        script.wrongMaskSize = c.wrongMaskSize;
        matte.setAnalyser(script.analyser());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(bool(call(matte, source, true)), c.masks[i])
                << "frame " << i << " matte " << c.matteEnabled << " wrong " << c.wrongMaskSize;
    }
}

// Fast mode reads back two frames later and never waits for the analysis: with the analysis
// held, frame after frame still returns.
TEST_F(PersonMatteTest, FastModeNeverWaitsForTheAnalysis)
{
    QImage picture(64, 36, QImage::Format_RGBA8888);
    picture.fill(Qt::white);
    const GfxTextureViewPtr source = upload(picture);
    auto matte = std::make_unique<PersonMatte>();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> analysed{0};
    matte->setAnalyser([&](const uint8_t *, int w, int h, PoseResult *pose, FaceResult *) {
        if (analysed.fetch_add(1) == 0) {
            entered.set_value();
            released.wait();
        }
        pose->found = true;
        pose->regionMask.assign(65536, 1.0f);
        pose->region = {float(w) / 2, float(h) / 2, float(h), 0, true};
        return 50.0f;
    });
    std::future<void> busy = entered.get_future();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(call(*matte, source, false));
        EXPECT_EQ(matte->snapshot().lag, -1);
    }
    int calls = 2;
    while (busy.wait_for(std::chrono::seconds(0)) != std::future_status::ready && calls < 500) {
        call(*matte, source, false);
        ++calls;
    }
    ASSERT_LT(calls, 500) << "no frame was ever handed to the analysis";
    double worstMs = 0;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(call(*matte, source, false)); // nothing finished, nothing shown
        worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
    }
    EXPECT_EQ(analysed.load(), 1);
    std::printf("[          ] fast-mode step while the analysis is held: worst %.2f ms\n", worstMs);
    release.set_value();
    bool shown = false;
    for (int i = 0; i < 500 && !shown; ++i)
        shown = bool(call(*matte, source, false));
    EXPECT_TRUE(shown);
    EXPECT_GE(matte->snapshot().lag, 2);
    matte.reset(); // joins its worker, whatever it is doing
}

TEST_F(PersonMatteTest, TheStatusShowsTheNewestEnabledMatteOfARoleForOneAndAHalfSeconds)
{
    QImage picture(64, 36, QImage::Format_RGBA8888);
    picture.fill(Qt::white);
    const GfxTextureViewPtr source = upload(picture);
    const QVariantMap idle = personMatteStatus(1);
    EXPECT_EQ(idle, (QVariantMap{{QStringLiteral("active"), false}, {QStringLiteral("count"), 0}}));

    Script script;
    auto older = std::make_unique<PersonMatte>();
    older->setAnalyser(script.analyser());
    call(*older, source, true);
    fakeNowMs = 1200;
    PersonMatte newer;
    Script none;
    none.found = {false};
    newer.setAnalyser(none.analyser());
    call(newer, source, true, nullptr, 24);
    BodyTracker tracker; // its matte has the mask off: never counted
    tracker.matte().setAnalyser(script.analyser());
    call(tracker.matte(), source, true);
    PersonMatte editor;
    editor.ownerRole = 3;
    editor.setAnalyser(script.analyser());
    call(editor, source, true);

    fakeNowMs = 2000;
    QVariantMap live = personMatteStatus(1);
    EXPECT_EQ(live.value(QStringLiteral("active")).toBool(), true);
    EXPECT_EQ(live.value(QStringLiteral("count")).toInt(), 2);
    EXPECT_EQ(live.value(QStringLiteral("found")).toBool(), false); // the newer one
    EXPECT_EQ(live.value(QStringLiteral("h")).toInt(), 24);
    EXPECT_EQ(live.value(QStringLiteral("w")).toInt(), 43);
    EXPECT_EQ(live.value(QStringLiteral("exact")).toBool(), true);
    EXPECT_EQ(live.value(QStringLiteral("lag")).toInt(), 0);
    EXPECT_DOUBLE_EQ(live.value(QStringLiteral("inferMs")).toDouble(), 5.0);
    EXPECT_TRUE(live.contains(QStringLiteral("stepMs")));
    EXPECT_EQ(personMatteStatus(3).value(QStringLiteral("count")).toInt(), 1);

    fakeNowMs = 2600; // the older one was last used 1600 ms ago
    EXPECT_EQ(personMatteStatus(1).value(QStringLiteral("count")).toInt(), 1);
    older.reset();
    fakeNowMs = 2800;
    EXPECT_EQ(personMatteStatus(1).value(QStringLiteral("count")).toInt(), 0);
    EXPECT_EQ(personMatteStatus(1).size(), 2);
}

TEST_F(PersonMatteTest, TheStatisticsLineComesEveryTwoSeconds)
{
    QImage picture(64, 36, QImage::Format_RGBA8888);
    picture.fill(Qt::white);
    const GfxTextureViewPtr source = upload(picture);
    PersonMatte matte;
    Script script;
    script.found = {true, false, true};
    matte.setAnalyser(script.analyser());
    LyricsLogCapture log;
    call(matte, source, true);
    fakeNowMs = 1500;
    call(matte, source, true);
    EXPECT_TRUE(log.messages().filter(QStringLiteral("[pmatte]")).isEmpty());
    fakeNowMs = 3000;
    call(matte, source, true);
    const QStringList lines = log.messages().filter(QStringLiteral("[pmatte]"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "INFO [pmatte] exact 64x36 (asked 720, rect 64x36): 3 frames, person 33%, mask lag max 0 "
        "frame(s), step avg ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" ms, infer 5.0 ms")));
}

TEST_F(PersonMatteTest, TheFiftiethAnalysedFrameIsDumpedOnceWhenAsked)
{
    QImage picture(64, 36, QImage::Format_RGBA8888);
    picture.fill(QColor(10, 20, 30));
    const GfxTextureViewPtr source = upload(picture);
    const QDir logDir(MlRuntime::programFolder() + QStringLiteral("/LOG"));
    auto dumps = [&] {
        return logDir.entryList({QStringLiteral("pmatte-in-64x36-*.png")}, QDir::Files);
    };
    for (const QString &old : dumps())
        QFile::remove(logDir.filePath(old));
    for (bool asked : {false, true}) {
        if (asked)
            qputenv("ZOMO_PMATTE_DUMP", "0");
        PersonMatte matte;
        Script script;
        matte.setAnalyser(script.analyser());
        for (int i = 0; i < 49; ++i)
            call(matte, source, true);
        EXPECT_TRUE(dumps().isEmpty());
        for (int i = 0; i < 11; ++i)
            call(matte, source, true);
        EXPECT_EQ(dumps().size(), asked ? 1 : 0);
        qunsetenv("ZOMO_PMATTE_DUMP");
    }
    const QStringList written = dumps();
    ASSERT_EQ(written.size(), 1);
    const QImage dumped(logDir.filePath(written[0]));
    EXPECT_EQ(dumped.pixelColor(5, 5), QColor(10, 20, 30));
    QFile::remove(logDir.filePath(written[0]));
}

// The whole way with the tiny models: the layer goes up, is scaled, read back and analysed, and
// the mask mapped back as the effect shader maps it covers the person.
TEST_F(PersonMatteTest, TheMaskOfTheTinyModelsCoversThePerson)
{
    ZM_REQUIRE_ML_RUNTIME();
    const QString path = mlTinyDataDir() + QStringLiteral("/pose_girl_frame.png");
    const QImage frame = loadRgbPicture(path);
    ASSERT_FALSE(frame.isNull());
    const GfxTextureViewPtr source = upload(frame);
    PersonMatte matte;
    MatteOutput out;
    const GfxTextureViewPtr maskView = call(matte, source, true, &out, 360);
    ASSERT_TRUE(maskView);
    EXPECT_EQ(out.v[4], 640.0f);
    EXPECT_EQ(out.v[5], 360.0f);
    QByteArray bytes;
    int pitch = 0;
    ASSERT_EQ(m_context->readSubresource(maskView->texture(), 0, &bytes, &pitch), GfxOk);
    auto maskAt = [&](float u, float v) {
        const int x = std::clamp(int(u * 256), 0, 255), y = std::clamp(int(v * 256), 0, 255);
        float m = 0;
        std::memcpy(&m, bytes.constData() + y * pitch + x * 4, 4);
        return m;
    };
    const QImage ref =
        QImage(path + QStringLiteral(".mask.png")).convertToFormat(QImage::Format_Grayscale8);
    qint64 both = 0, either = 0;
    const float co = std::cos(out.v[9]), si = std::sin(out.v[9]);
    for (int y = 0; y < frame.height(); y += 2) {
        for (int x = 0; x < frame.width(); x += 2) {
            // The effect shader's mapping from the layer to the mask.
            const float dx = (x + 0.5f) / frame.width() * out.v[4] - out.v[6];
            const float dy = (y + 0.5f) / frame.height() * out.v[5] - out.v[7];
            const float qx = (dx * co + dy * si) / out.v[8] + 0.5f;
            const float qy = (-dx * si + dy * co) / out.v[8] + 0.5f;
            const bool ours = qx >= 0 && qx <= 1 && qy >= 0 && qy <= 1 && maskAt(qx, qy) >= 0.5f;
            const bool theirs = ref.pixelColor(x, y).red() >= 128;
            both += ours && theirs;
            either += ours || theirs;
        }
    }
    EXPECT_GT(double(both) / double(either), 0.93);

    QImage black(320, 180, QImage::Format_RGBA8888);
    black.fill(Qt::black);
    PersonMatte dark;
    EXPECT_FALSE(call(dark, upload(black), true));
    EXPECT_FALSE(dark.snapshot().poseFound);
}

TEST_F(PersonMatteTest, WithoutModelsTheMatteSaysSoOnceAndFindsNobody)
{
    ZM_REQUIRE_ML_RUNTIME();
    TinyModelFolder folder({{"pose_detector.onnx", ""}});
    QImage picture(64, 36, QImage::Format_RGBA8888);
    picture.fill(Qt::white);
    const GfxTextureViewPtr source = upload(picture);
    LyricsLogCapture log;
    PersonMatte matte;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(call(matte, source, true));
    const QStringList warnings = log.messages().filter(QStringLiteral("person matte unavailable"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0],
              QStringLiteral("WARN [pmatte] person matte unavailable: model file not found: ") +
                  folder.path("pose_detector.onnx"));
    EXPECT_EQ(personMatteStatus(1).value(QStringLiteral("found")).toBool(), false);
    EXPECT_EQ(personMatteStatus(1).value(QStringLiteral("active")).toBool(), true);
}

} // namespace
