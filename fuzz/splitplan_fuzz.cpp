// Any screen setup text through the split planner: planning never crashes, and every piece it
// plans is one that the split accepts, under a file name no other piece of the plan has.
#include "bake/conversioncommands.h"
#include "bake/splitplanner.h"

#include <QSet>
#include <QVariantMap>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // The first bytes pick the unit, the fit and the video size; the rest is the setup text.
    const int unit = data[0] % 4;
    const int fit = data[1] % 5;
    const int panoW = 1 + data[2] * 8;
    const int panoH = 1 + data[3] * 8;
    const QByteArray json(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    const SplitPlan plan = planFromJson(json, unit, panoW, panoH, QStringLiteral("CUE"), fit,
                                        {QStringLiteral("LEFT")});
    QSet<QString> files;
    for (const SplitPiece &piece : plan.pieces) {
        if (files.contains(piece.file.toLower()))
            abort();
        files.insert(piece.file.toLower());
        if (piece.w % 4 != 0 || piece.h % 4 != 0)
            abort();
        if (piece.skip)
            continue;
        const QVariantMap map{
            {QStringLiteral("file"), piece.file},     {QStringLiteral("x"), piece.x},
            {QStringLiteral("y"), piece.y},           {QStringLiteral("w"), piece.w},
            {QStringLiteral("h"), piece.h},           {QStringLiteral("cropW"), piece.cropW},
            {QStringLiteral("cropH"), piece.cropH},   {QStringLiteral("scaleW"), piece.scaleW},
            {QStringLiteral("scaleH"), piece.scaleH}, {QStringLiteral("padX"), piece.padX},
            {QStringLiteral("padY"), piece.padY}};
        if (!splitPieceAcceptable(splitPieceFromMap(map)))
            abort();
        if (piece.x + piece.cropW > panoW || piece.y + piece.cropH > panoH)
            abort();
    }
    (void)planToMap(plan);
    return 0;
}
