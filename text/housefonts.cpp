#include "text/housefonts.h"

#include "core/processswitches.h"

#include <QFile>
#include <QFontDatabase>
#include <QtGlobal>

#include <algorithm>

const QString houseMonoFamilyName = QStringLiteral("IBM Plex Mono");
const QString houseUiFamilyName = QStringLiteral("Inter");

namespace
{

// Load order; the build carries each file as TTF, or as OTF where only that exists.
const char *const houseFontNames[] = {
    "IBMPlexMono-Regular",
    "IBMPlexMono-SemiBold",
    "IBMPlexMono-Bold",
    "Inter-Thin",
    "Inter-Light",
    "Inter-Regular",
    "Inter-SemiBold",
    "Inter-Bold",
    "Manrope-Regular",
    "Manrope-SemiBold",
    "Manrope-Bold",
    "Play-Regular",
    "Play-Bold",
    "JetBrainsMono-Regular",
    "JetBrainsMono-SemiBold",
    "JetBrainsMono-Bold",
    "FiraSansCondensed-Regular",
    "FiraSansCondensed-SemiBold",
    "FiraSansCondensed-Bold",
};

struct Registry {
    bool ran = false;
    QStringList files;
    QList<int> ids;
};

Registry &registry()
{
    static Registry r;
    return r;
}

QString resourcePath(const char *name)
{
    const QString base = QStringLiteral(":/fonts/") + QLatin1String(name);
    const QString otf = base + QStringLiteral(".otf");
    return QFile::exists(otf) ? otf : base + QStringLiteral(".ttf");
}

QFont houseFont(const QString &family, int pixelSize, int weight)
{
    QFont font(family);
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

void loadHouseFonts()
{
    Registry &r = registry();
    // Marked first, so that a skipped load is never retried later in the run.
    if (r.ran)
        return;
    r.ran = true;
    // Show files name the Windows family "Bahnschrift Condensed"; records keep that name and
    // the house's condensed family draws it.
    QFont::insertSubstitution(QStringLiteral("Bahnschrift Condensed"), QStringLiteral("Fira Sans Condensed"));
    if (envSwitchOn("ZOMO_NO_HOUSE_FONTS"))
        return;
    for (const char *name : houseFontNames) {
        const QString path = resourcePath(name);
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            qWarning("[fonts] house font did not load: %s", qUtf8Printable(path));
            continue;
        }
        r.files.append(path);
        r.ids.append(id);
    }
}

QStringList houseFontFiles()
{
    return registry().files;
}

QList<int> houseFontIds()
{
    return registry().ids;
}

QString houseMonoFamily()
{
    return houseMonoFamilyName;
}

QString houseUiFamily()
{
    return houseUiFamilyName;
}

QFont houseMonoFont(int pixelSize, int weight)
{
    return houseFont(houseMonoFamilyName, pixelSize, weight);
}

QFont houseUiFont(int pixelSize, int weight)
{
    return houseFont(houseUiFamilyName, pixelSize, weight);
}

QFont wordmarkFont(int pixelSize)
{
    const int size = std::max(1, pixelSize);
    QFont font = houseFont(houseUiFamilyName, size, 400);
    font.setLetterSpacing(QFont::AbsoluteSpacing, size / 30.0);
    return font;
}

QString wordmarkText()
{
    return QStringLiteral("Z:O:M:O");
}
