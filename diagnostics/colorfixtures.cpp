#include "diagnostics/colorfixtures.h"
#include "diagnostics/testclips.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

struct FixtureRecipe {
    const char *name;
    const char *matrix; // the scale filter's output matrix
    const char *tag;    // the stream's colour tags
    const char *pixelFormat;
    QStringList codec;
};

bool makeFixture(const QString &ffmpeg, const QString &grid, const QString &out,
                 const FixtureRecipe &recipe)
{
    const QString filter =
        QStringLiteral("scale=out_color_matrix=%1:out_range=tv,format=%2")
            .arg(QLatin1String(recipe.matrix), QLatin1String(recipe.pixelFormat));
    QStringList args = {QStringLiteral("-hide_banner"),
                        QStringLiteral("-loglevel"),
                        QStringLiteral("error"),
                        QStringLiteral("-loop"),
                        QStringLiteral("1"),
                        QStringLiteral("-framerate"),
                        QStringLiteral("25"),
                        QStringLiteral("-i"),
                        grid,
                        QStringLiteral("-frames:v"),
                        QStringLiteral("10"),
                        QStringLiteral("-vf"),
                        filter};
    args << recipe.codec;
    const QString tag = QLatin1String(recipe.tag);
    args << QStringLiteral("-colorspace") << tag << QStringLiteral("-color_primaries") << tag
         << QStringLiteral("-color_trc") << tag << QStringLiteral("-color_range")
         << QStringLiteral("tv") << QStringLiteral("-y") << out;
    const ProgramRun run = runProgram(ffmpeg, args);
    return run.finished && run.exitCode == 0 && QFileInfo(out).size() > 0;
}

// Y = (R + 2G + B) / 4, Cg = (-R + 2G - B) / 4 + 128, Co = (R - B) / 2 + 128: the turn the
// decoder's converter undoes.
struct YCgCoA {
    uint8_t y, cg, co, a;
};
YCgCoA toYCgCo(int r, int g, int b, int a)
{
    const auto byte = [](double v) { return uint8_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return {byte((r + 2.0 * g + b) / 4), byte((-r + 2.0 * g - b) / 4 + 128), byte((r - b) / 2.0 + 128), uint8_t(a)};
}

bool makeDxvStandIn(const QString &ffmpeg, const QTemporaryDir &scratch, const QString &out)
{
    constexpr int w = 1200;
    constexpr int h = 976;
    struct Block {
        int x, y, r, g, b, a;
    };
    // A transparent ground and one opaque-ish block of colour around each DXV probe.
    const Block blocks[] = {{342, 916, 148, 78, 24, 253}, {796, 970, 82, 46, 22, 252}, {1190, 968, 72, 41, 18, 252}};
    QByteArray planes(qsizetype(w) * h * 4, '\0');
    const YCgCoA ground = toYCgCo(0, 0, 0, 0);
    char *y = planes.data();
    char *cg = y + w * h;
    char *co = cg + w * h;
    char *a = co + w * h;
    std::fill(cg, cg + w * h, char(ground.cg));
    std::fill(co, co + w * h, char(ground.co));
    for (const Block &block : blocks) {
        const YCgCoA v = toYCgCo(block.r, block.g, block.b, block.a);
        for (int row = std::max(0, block.y - 24); row < std::min(h, block.y + 24); ++row) {
            for (int col = std::max(0, block.x - 24); col < std::min(w, block.x + 24); ++col) {
                const int i = row * w + col;
                y[i] = char(v.y);
                cg[i] = char(v.cg);
                co[i] = char(v.co);
                a[i] = char(v.a);
            }
        }
    }
    const QString raw = scratch.filePath(QStringLiteral("dxv-standin.yuva"));
    QFile rawFile(raw);
    if (!rawFile.open(QIODevice::WriteOnly) || rawFile.write(planes) != planes.size())
        return false;
    rawFile.close();
    const ProgramRun run = runProgram(
        ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                 QStringLiteral("-stream_loop"), QStringLiteral("4"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                 QStringLiteral("-pix_fmt"), QStringLiteral("yuva444p"), QStringLiteral("-s"),
                 QStringLiteral("%1x%2").arg(w).arg(h), QStringLiteral("-framerate"), QStringLiteral("25"),
                 QStringLiteral("-i"), raw, QStringLiteral("-c:v"), QStringLiteral("ffv1"),
                 QStringLiteral("-colorspace"), QStringLiteral("ycgco"), QStringLiteral("-color_range"),
                 QStringLiteral("pc"), QStringLiteral("-y"), out});
    QFile::remove(raw);
    return run.finished && run.exitCode == 0 && QFileInfo(out).size() > 0;
}

} // namespace

QString colorFixtureFolder(const QStringList &args, const QString &option,
                           const QTemporaryDir &scratch, QStringList *made)
{
    const qsizetype at = args.indexOf(option);
    if (at >= 0 && at + 1 < args.size() && !args.at(at + 1).startsWith(QLatin1String("--")))
        return args.at(at + 1);
    const QString standard =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tests/color"));
    const QDir standardDir(standard);
    for (const char *name : {colorH264709, colorProres709, colorH264601, colorDxvHq}) {
        if (standardDir.exists(QLatin1String(name)))
            return standard;
    }
    const QString ffmpeg = testClipProgram();
    if (!scratch.isValid() || ffmpeg.isEmpty())
        return standard;

    QImage picture(256, 144, QImage::Format_RGBA8888);
    QPainter painter(&picture);
    for (int i = 0; i < 12; ++i) {
        const PatchColour c = patchColours[i];
        painter.fillRect(64 * (i % 4), 48 * (i / 4), 64, 48, QColor(c.r, c.g, c.b));
    }
    painter.end();
    const QString grid = scratch.filePath(QStringLiteral("grid.png"));
    if (!picture.save(grid, "PNG"))
        return standard;

    const QStringList h264 = {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                              QStringLiteral("-profile:v"), QStringLiteral("high")};
    // ProRes keeps its colour tags only in its frame headers and the container's colour atom,
    // which the encoder alone does not fill in.
    const QStringList prores = {
        QStringLiteral("-c:v"),
        QStringLiteral("prores_ks"),
        QStringLiteral("-profile:v"),
        QStringLiteral("3"),
        QStringLiteral("-bsf:v"),
        QStringLiteral("prores_metadata=color_primaries=bt709:color_trc=bt709:colorspace=bt709"),
        QStringLiteral("-movflags"),
        QStringLiteral("+write_colr")};
    const FixtureRecipe recipes[] = {
        {colorH264709, "bt709", "bt709", "yuv420p", h264},
        {colorProres709, "bt709", "bt709", "yuv422p10le", prores},
        {colorH264601, "bt601", "smpte170m", "yuv420p", h264},
    };
    for (const FixtureRecipe &recipe : recipes) {
        const QString out = scratch.filePath(QLatin1String(recipe.name));
        if (makeFixture(ffmpeg, grid, out, recipe) && made)
            made->append(QLatin1String(recipe.name));
    }
    if (makeDxvStandIn(ffmpeg, scratch, scratch.filePath(QLatin1String(colorDxvStandIn))) && made)
        made->append(QLatin1String(colorDxvStandIn));
    return scratch.path();
}
