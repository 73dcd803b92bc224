#pragma once

#include "text/textstyle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include <memory>

// Title tests lay out and paint text, which needs a GUI application and known fonts. A suite
// makes the application only when the binary has none and removes it afterwards, so the font
// loader's tests of this binary still start from scratch; it registers the house families the
// titles are drawn with straight from the resources.
class TitleTest : public ::testing::Test
{
public:
    static constexpr const char *family = "Inter";

    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_text";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            ownApp() = std::make_unique<QGuiApplication>(argc, argv);
        if (!QFontDatabase::families().contains(QStringLiteral("Inter"))
            || !QFontDatabase::families().contains(QStringLiteral("Fira Sans Condensed"))) {
            for (const char *file : {"Inter-Regular", "Inter-Bold", "FiraSansCondensed-Regular",
                                     "FiraSansCondensed-Bold"}) {
                for (const char *suffix : {".ttf", ".otf"}) {
                    const QString path = QStringLiteral(":/fonts/") + QLatin1String(file) + QLatin1String(suffix);
                    if (QFile::exists(path)) {
                        QFontDatabase::addApplicationFont(path);
                        break;
                    }
                }
            }
        }
    }
    static void TearDownTestSuite() { ownApp().reset(); }

    static bool haveHouseFonts()
    {
        return QFontDatabase::families().contains(QStringLiteral("Inter"));
    }

private:
    static std::unique_ptr<QGuiApplication> &ownApp()
    {
        static std::unique_ptr<QGuiApplication> app;
        return app;
    }
};

// A title's style from a style map, drawn with the tests' family unless the map names one.
inline TextStyle styleOf(const QVariantMap &map)
{
    QVariantMap m = map;
    if (!m.contains(QStringLiteral("font")))
        m.insert(QStringLiteral("font"), TitleTest::family);
    TextStyle s;
    parseTextStyle(m, s);
    return s;
}
