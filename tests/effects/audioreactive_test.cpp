#include "effecttestkit.h"

#include "effects/effectparams.h"
#include "effects/generatorops.h"
#include "engine/audioreactivehooks.h"
#include "engine/effectexecutor.h"
#include "media/audioengine.h"
#include "platform/audio/fakeaudiobackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Audio-reactive parameters and ops against a live audio engine whose output analysis has
// heard a 1 kHz tone (the mid band) and nothing else.

using namespace effecttest;

namespace
{

std::unique_ptr<AudioEngine> engineThatHeardATone()
{
    auto engine = std::make_unique<AudioEngine>(&makeFakeAudioBackend);
    engine->setTestTone(false);
    std::vector<float> tone(48000 * 2);
    for (size_t i = 0; i < 48000; ++i)
        tone[i * 2] = tone[i * 2 + 1] = float(0.8 * std::sin(2 * M_PI * 1000 * double(i) / 48000));
    engine->renderPeriod(tone.data(), 48000);
    return engine;
}

} // namespace

TEST(AudioReactive, ABandTermAddsTheLevelTimesTheAmountWhileAnEngineLives)
{
    const EffectEntry mid = entryWithParams("invert", R"({"size":{"v":50,"ab":2,"aa":10}})");
    const EffectEntry none = entryWithParams("invert", R"({"size":{"v":50,"ab":5,"aa":10}})");
    EXPECT_EQ(paramNumber(mid, 0, QStringLiteral("size")), 50.0) << "no engine: the base";
    {
        const auto engine = engineThatHeardATone();
        const double level = engine->audioMid();
        ASSERT_GT(level, 0.3);
        EXPECT_NEAR(paramNumber(mid, 0, QStringLiteral("size")), 50.0 + level * 10, 1e-6);
        EXPECT_EQ(paramNumber(none, 0, QStringLiteral("size")), 50.0) << "band 5 adds nothing";
        engine->setReactSource(1);
        EXPECT_EQ(paramNumber(mid, 0, QStringLiteral("size")), 50.0) << "the input heard nothing";
    }
    EXPECT_EQ(paramNumber(mid, 0, QStringLiteral("size")), 50.0) << "engine gone: the base again";
}

TEST(AudioReactive, CardDanceSamplesItsBandAndTheAudioTextureIsFilled)
{
    const auto engine = engineThatHeardATone();
    const struct {
        const char *band;
        double want;
    } rows[] = {{"Mid", engine->audioMid()},
                {"Low", engine->audioLow()},
                {"Level", engine->audioLevel()},
                {"Anything", engine->audioLevel()}};
    for (const auto &r : rows) {
        EffectOp op;
        ASSERT_TRUE(buildGeneratorOp(entryOf("carddance", QJsonObject{{"band", r.band}}), 0, op));
        EXPECT_NEAR(op.cols.value(18).value, r.want, 1e-6) << r.band;
    }

    installAudioReactiveHooks();
    float bands[64] = {};
    float ring[512] = {};
    int writeIndex = -1;
    ASSERT_TRUE(effectRuntimeHooks().audioAnalysis(false, bands, ring, &writeIndex));
    EXPECT_EQ(writeIndex, engine->outputAnalyzer().scopePosition());
    float loudest = 0;
    for (float b : bands)
        loudest = std::max(loudest, b);
    EXPECT_GT(loudest, 0.5f);
    EXPECT_EQ(ring[5], engine->outputAnalyzer().scope(5));
}
