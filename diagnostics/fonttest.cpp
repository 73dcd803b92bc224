#include "diagnostics/selftest.h"

#include "text/housefonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QSet>

// Checks that the two house families come from the program's own font files and that font
// matching honours the family and the weight of every probe; gathers the problems into one line.
int zmRunFontTest()
{
    QStringList problems;
    QSet<QString> families;
    for (const int id : houseFontIds()) {
        for (const QString &f : QFontDatabase::applicationFontFamilies(id))
            families.insert(f);
    }
    const QString mono = houseMonoFamily();
    const QString ui = houseUiFamily();
    const qsizetype files = houseFontFiles().size();
    for (const QString &family : {mono, ui}) {
        if (!families.contains(family))
            problems << family + QStringLiteral(" does not come from the box (not an application "
                                                "font: loaded %1 file(s))")
                                     .arg(files);
    }

    const struct {
        const char *name;
        QFont font;
        int weight;
    } probes[] = {
        {"mono normal", houseMonoFont(12, 400), 400},
        {"mono demibold", houseMonoFont(12, 600), 600},
        {"mono bold", houseMonoFont(12, 700), 700},
        {"ui thin", houseUiFont(92, 100), 100},
        {"ui light", houseUiFont(20, 300), 300},
        {"ui normal", houseUiFont(12, 400), 400},
        {"ui demibold", houseUiFont(12, 600), 600},
        {"ui bold", houseUiFont(12, 700), 700},
    };
    for (const auto &p : probes) {
        const QFontInfo info(p.font);
        const QString asked = p.font.family();
        if (info.family() != asked)
            problems << QStringLiteral("%1: asked '%2', Windows drew '%3'")
                            .arg(QLatin1String(p.name), asked, info.family());
        if (info.weight() != p.weight)
            problems << QStringLiteral(
                            "%1: weight %2 resolved as %3 (no file for it - Qt would synthesise)")
                            .arg(QLatin1String(p.name))
                            .arg(p.weight)
                            .arg(info.weight());
    }

    const QFont absent(QStringLiteral("ZOMO Absent Grotesk"));
    if (QFontInfo(absent).family() == absent.family())
        problems << QStringLiteral(
            "an absent family resolved to itself - this judge cannot say no");

    const QString tail = problems.isEmpty()
                             ? QString()
                             : QStringLiteral(" · ") + problems.join(QStringLiteral(" · "));
    qInfo("[selftest] FONTTEST: mono='%s' ui='%s' files=%d probes=%d%s -> %s",
          mono.toUtf8().constData(), ui.toUtf8().constData(), int(files), int(std::size(probes)),
          tail.toLocal8Bit().constData(), problems.isEmpty() ? "GREEN" : "RED");
    return problems.isEmpty() ? 0 : 1;
}
ZM_SELF_TEST(zmRunFontTest);
