#include "diagnostics/calibtestscenes.h"
#include "logcapture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{

bool anyLineHas(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines)
        if (line.contains(text))
            return true;
    return false;
}

} // namespace

// A broken Gray decoder ends the run at its first check, before any scene is rendered.
TEST(CalibrationSelfTest, ABrokenGrayDecoderStopsTheRunAtOnce)
{
    CalibTestParts parts = calibTestParts();
    const auto good = parts.grayDecode;
    parts.grayDecode = [good](uint32_t g) {
        const uint32_t v = good(g);
        return v == 7 ? 8u : v;
    };
    std::atomic<int> solves{0};
    const auto solve = parts.solve;
    parts.solve = [&solves, solve](CalibrationResult &r, const StripeCaptures &c) {
        ++solves;
        return solve(r, c);
    };
    LogCapture log;
    EXPECT_EQ(runCalibrationSelfTest(parts), 1);
    EXPECT_EQ(solves.load(), 0);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("[calibtest] gray FAIL v=7")});
}

// Each scene passes with the program's solve and fails when the solve is subtly wrong.
TEST(CalibrationSelfTest, ScenesCatchAWrongSolve)
{
    using Fix = std::function<void(CalibrationResult &)>;
    struct Case {
        const char *name;
        std::function<bool(const CalibTestParts &)> scene;
        Fix spoil;
        bool passes;
        QString line;
    };
    const auto spoiled = [](const Fix &fix) {
        CalibTestParts parts = calibTestParts();
        const auto solve = parts.solve;
        parts.solve = [solve, fix](CalibrationResult &r, const StripeCaptures &c) {
            const QString err = solve(r, c);
            if (err.isEmpty() && fix)
                fix(r);
            return err;
        };
        return parts;
    };
    const auto corner = [](const CalibTestParts &p) { return calibCornerScene(p); };
    const auto curved = [](const CalibTestParts &p) {
        return calibCurvedObject(p, "mask", 1, false);
    };
    const Case cases[] = {
        {"room", [](const CalibTestParts &p) { return calibRoomScene(p); }, nullptr, true,
         QStringLiteral("[calibtest] room (spill + auto-exposure + occluder)")},
        {"room, footprint off by 0.02", [](const CalibTestParts &p) { return calibRoomScene(p); },
         [](CalibrationResult &r) { r.quadX[2] += 0.02; }, false, QStringLiteral("-> RED")},
        {"corner", corner, nullptr, true, QStringLiteral("[calibtest] corner (two walls)")},
        {"corner, walls merged", corner,
         [](CalibrationResult &r) {
             if (r.planes.size() >= 2)
                 r.planes[1] = r.planes[0];
         },
         false, QStringLiteral("-> RED")},
        {"corner, pin crosses the fold", corner,
         [](CalibrationResult &r) {
             // The left wall's outline reaches 0.05 past the fold.
             for (auto &p : r.planes[size_t(std::max(0, r.centrePlane))].hull)
                 if (p.first > 0.45)
                     p.first += 0.05;
         },
         false, QStringLiteral("-> RED")},
        {"curved", curved, nullptr, true, QStringLiteral("MESH mode")},
        {"curved taken for walls", curved,
         [](CalibrationResult &r) {
             if (!r.planes.empty())
                 r.planes.push_back(r.planes[0]);
         },
         false, QStringLiteral("WALL mode")},
    };
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(c.scene(spoiled(c.spoil)), c.passes) << c.name;
        EXPECT_TRUE(anyLineHas(log.messages(), c.line))
            << c.name << ": " << log.messages().join('\n').toStdString();
    }
}

TEST(CalibrationSelfTest, ExposureLockIgnoresASelfLitScreen)
{
    LogCapture log;
    EXPECT_TRUE(calibExposureLockCheck());
}
