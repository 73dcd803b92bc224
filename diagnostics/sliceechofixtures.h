#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class CompositorEngine;
struct BakeJob;

// What the slice echo and strobe-screens runs share: their effect cards, the first op a card
// compiles to on air, the slices an op targets, capture bakes of 640 x 360 and load bakes of
// 1920 x 1080, and pixel readers of kept frames.
class SliceEchoFixtures
{
public:
    static QString strobeScreensJson(const QString &screens, const QString &pattern);
    static QString sliceEchoJson(const QString &slices, bool videoFill, const QString &over);
    static QString sliceEchoLayoutJson(const QString &slices);
    // The first compiled op of the red test layer carrying `card`, at `playhead`; empty when the
    // card compiles to none.
    static QVariantMap firstFxOpOnAir(CompositorEngine &engine, const QString &card,
                                      double playhead = 1.0);
    static double opColumn(const QVariantMap &op, int index);
    // Sorted letters of the shapes an op packs: B left at 0.55, C top at 0.7, A any other.
    static QString strobeSlotLetters(const QVariantMap &op);
    static bool lettersAreABC(const QString &text);
    static QString randomStrobeSequence(CompositorEngine &engine);
    static QVariantMap wallSliceRect(double x, double y, double w, double h);
    // One frame per op of the red layer with that op, 640 x 360, every frame kept.
    static std::unique_ptr<BakeJob> captureBake(const QList<QVariantMap> &ops);
    static bool bakeGood(const BakeJob &job, int frames);
    // Milliseconds per rendered and read-back 1920 x 1080 frame over 40 frames; -1 on failure.
    static double bakeLoadMsPerFrame(const QVariantMap &op);
    static QColor keptPixelRgba(const BakeJob &job, int frame, int x, int y);
    static QString rgbaText(const QColor &colour);
    static bool isNearBlack(const QColor &colour);
    static bool isNearWhite(const QColor &colour);
};
