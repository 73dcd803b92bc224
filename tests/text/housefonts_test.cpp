#include "text/housefontqml.h"
#include "text/housefonts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QRawFont>
#include <QSet>

#include <memory>

namespace
{

// The one application object of this test binary (gtest_main owns main). It is destroyed when
// the tests end rather than at static destruction: with application fonts registered, its
// destructor needs Qt's own statics, which are gone by then.
std::unique_ptr<QGuiApplication> &testApp()
{
    static std::unique_ptr<QGuiApplication> app;
    return app;
}

QGuiApplication &ensureTestApp()
{
    static int argc = 1;
    static char name[] = "test_text";
    static char *argv[] = {name, nullptr};
    if (!testApp())
        testApp() = std::make_unique<QGuiApplication>(argc, argv);
    return *testApp();
}

class TestAppTeardown : public ::testing::Environment
{
public:
    void TearDown() override { testApp().reset(); }
};

// gtest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment *const testAppTeardown =
    ::testing::AddGlobalTestEnvironment(new TestAppTeardown);

// Set in the child run that checks the switched-off loader.
constexpr char childMarker[] = "ZOMO_TEXT_TEST_NO_FONTS_CHILD";

void loadOnce()
{
    ensureTestApp();
    loadHouseFonts();
}

QString familyOfFile(const QString &path)
{
    static const QList<QPair<QString, QString>> prefixes = {
        {"IBMPlexMono-", "IBM Plex Mono"},
        {"Inter-", "Inter"},
        {"Manrope-", "Manrope"},
        {"Play-", "Play"},
        {"JetBrainsMono-", "JetBrains Mono"},
        {"FiraSansCondensed-", "Fira Sans Condensed"},
    };
    const QString name = QFileInfo(path).fileName();
    for (const auto &[prefix, family] : prefixes)
        if (name.startsWith(prefix))
            return family;
    return {};
}

QString resourceOf(const QString &base)
{
    for (const QString &suffix : {QStringLiteral(".ttf"), QStringLiteral(".otf")})
        if (QFile::exists(QStringLiteral(":/fonts/") + base + suffix))
            return QStringLiteral(":/fonts/") + base + suffix;
    return {};
}

} // namespace

TEST(HouseFonts, registersEveryCarriedFileAsApplicationFontInOrder)
{
    loadOnce();
    const QStringList files = houseFontFiles();
    const QList<int> ids = houseFontIds();
    ASSERT_EQ(files.size(), ids.size());

    // Everything the build carried loaded, in the loader's order.
    const QStringList order = {"IBMPlexMono-Regular",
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
                               "FiraSansCondensed-Bold"};
    QStringList carried;
    for (const QString &base : order)
        if (const QString path = resourceOf(base); !path.isEmpty())
            carried.append(path);
    EXPECT_EQ(QDir(QStringLiteral(":/fonts")).entryList(QDir::Files).size(), carried.size());
    EXPECT_EQ(files, carried);

    QSet<QString> appFamilies;
    for (int i = 0; i < ids.size(); ++i) {
        const QStringList families = QFontDatabase::applicationFontFamilies(ids[i]);
        EXPECT_TRUE(families.contains(familyOfFile(files[i])))
            << qPrintable(files[i]) << " gave " << qPrintable(families.join(", "));
        for (const QString &f : families)
            appFamilies.insert(f);
    }
    // The two house families must come from the program's own files, not from the system.
    EXPECT_TRUE(appFamilies.contains(houseUiFamily()));
    EXPECT_TRUE(appFamilies.contains(houseMonoFamily()));
    const QStringList all = QFontDatabase::families();
    for (const QString &f : appFamilies)
        EXPECT_TRUE(all.contains(f)) << qPrintable(f);
}

TEST(HouseFonts, secondCallAddsNothing)
{
    loadOnce();
    const QStringList files = houseFontFiles();
    const QList<int> ids = houseFontIds();
    const QStringList families = QFontDatabase::families();
    loadHouseFonts();
    EXPECT_EQ(houseFontFiles(), files);
    EXPECT_EQ(houseFontIds(), ids);
    EXPECT_EQ(QFontDatabase::families(), families);
}

// Each probe must be drawn from the file of exactly that weight, not a synthesised neighbour.
// Show files name the Windows family "Bahnschrift Condensed"; it is drawn with the house's
// condensed family, glyph for glyph.
TEST(HouseFonts, bahnschriftCondensedIsDrawnAsFiraSansCondensed)
{
    loadOnce();
    QFont named(QStringLiteral("Bahnschrift Condensed"));
    named.setPixelSize(64);
    QFont fira(QStringLiteral("Fira Sans Condensed"));
    fira.setPixelSize(64);
    EXPECT_EQ(QFontInfo(named).family(), QStringLiteral("Fira Sans Condensed"));
    EXPECT_EQ(QRawFont::fromFont(named).familyName().compare(QStringLiteral("Fira Sans Condensed"), Qt::CaseInsensitive), 0);
    const QString sample = QStringLiteral("Lyrics 10:59");
    EXPECT_DOUBLE_EQ(QFontMetricsF(named).horizontalAdvance(sample),
                     QFontMetricsF(fira).horizontalAdvance(sample));
}

TEST(HouseFonts, probeWeightsResolveToTheirOwnFiles)
{
    loadOnce();
    struct Probe {
        const char *name;
        QFont font;
        const char *file;
    };
    const Probe probes[] = {
        {"mono normal", houseMonoFont(12, 400), "IBMPlexMono-Regular"},
        {"mono demibold", houseMonoFont(12, 600), "IBMPlexMono-SemiBold"},
        {"mono bold", houseMonoFont(12, 700), "IBMPlexMono-Bold"},
        {"ui thin", houseUiFont(92, 100), "Inter-Thin"},
        {"ui light", houseUiFont(20, 300), "Inter-Light"},
        {"ui normal", houseUiFont(12, 400), "Inter-Regular"},
        {"ui demibold", houseUiFont(12, 600), "Inter-SemiBold"},
        {"ui bold", houseUiFont(12, 700), "Inter-Bold"},
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.name);
        const QString path = resourceOf(QLatin1String(p.file));
        ASSERT_FALSE(path.isEmpty()) << p.file << " is not carried";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QRawFont expected(file.readAll(), 12);
        const QRawFont resolved = QRawFont::fromFont(p.font);
        ASSERT_TRUE(expected.isValid());
        ASSERT_TRUE(resolved.isValid());
        EXPECT_EQ(resolved.familyName(), p.font.family());
        // The head table carries the file's checksum and time stamps.
        EXPECT_EQ(resolved.fontTable("head"), expected.fontTable("head"));
    }
}

TEST(HouseFonts, switchedOffLoaderLoadsNothing)
{
    ensureTestApp();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZOMO_NO_HOUSE_FONTS"), QStringLiteral("1"));
    env.insert(QLatin1String(childMarker), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=HouseFontsChild.loadsNothingWhenSwitchedOff")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(out);
    EXPECT_TRUE(
        out.contains(QStringLiteral("[       OK ] HouseFontsChild.loadsNothingWhenSwitchedOff")))
        << qPrintable(out);
}

// Runs only inside the child of switchedOffLoaderLoadsNothing, before any load of its process.
TEST(HouseFontsChild, loadsNothingWhenSwitchedOff)
{
    if (qEnvironmentVariableIsEmpty(childMarker))
        GTEST_SKIP() << "runs in a child process of switchedOffLoaderLoadsNothing";
    loadOnce();
    EXPECT_FALSE(resourceOf(QStringLiteral("Inter-Regular")).isEmpty());
    EXPECT_TRUE(houseFontFiles().isEmpty());
    EXPECT_TRUE(houseFontIds().isEmpty());
    // A skipped load is not retried once the switch is gone.
    qunsetenv("ZOMO_NO_HOUSE_FONTS");
    loadHouseFonts();
    EXPECT_TRUE(houseFontFiles().isEmpty());
}

TEST(HouseFonts, fontHelpers)
{
    ensureTestApp();
    struct Row {
        const char *name;
        QFont font;
        QString family;
        int pixelSize;
        int weight;
        qreal spacing; // absolute, in pixels
    };
    const Row rows[] = {
        {"ui 0", houseUiFont(0, 400), "Inter", 1, 400, 0},
        {"ui 1", houseUiFont(1, 300), "Inter", 1, 300, 0},
        {"ui negative", houseUiFont(-5, 700), "Inter", 1, 700, 0},
        {"ui splash subtitle", houseUiFont(20, 300), "Inter", 20, 300, 0},
        {"ui thin", houseUiFont(92, 100), "Inter", 92, 100, 0},
        {"mono 0", houseMonoFont(0, 400), "IBM Plex Mono", 1, 400, 0},
        {"mono fps label", houseMonoFont(15, 700), "IBM Plex Mono", 15, 700, 0},
        {"mono demibold", houseMonoFont(12, 600), "IBM Plex Mono", 12, 600, 0},
        {"wordmark splash", wordmarkFont(72), "Inter", 72, 400, 2.4},
        {"wordmark header", wordmarkFont(24), "Inter", 24, 400, 0.8},
        {"wordmark 0", wordmarkFont(0), "Inter", 1, 400, 1.0 / 30},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.font.family(), r.family);
        EXPECT_EQ(r.font.pixelSize(), r.pixelSize);
        EXPECT_EQ(r.font.weight(), r.weight);
        EXPECT_FALSE(r.font.italic());
        // QFont keeps letter spacing in 1/64 pixel steps.
        EXPECT_NEAR(r.font.letterSpacing(), r.spacing, 1.0 / 64);
        if (r.spacing != 0) {
            EXPECT_EQ(r.font.letterSpacingType(), QFont::AbsoluteSpacing);
        }
    }
    EXPECT_EQ(wordmarkText(), QStringLiteral("Z:O:M:O"));
    EXPECT_EQ(houseUiFamily(), QStringLiteral("Inter"));
    EXPECT_EQ(houseMonoFamily(), QStringLiteral("IBM Plex Mono"));
}

TEST(HouseFontQml, constantFamilyPropertiesReachTheDocuments)
{
    ensureTestApp();
    QQmlEngine engine;
    HouseFontQml houseFont;
    engine.rootContext()->setContextProperty(QStringLiteral("HouseFont"), &houseFont);

    const QMetaObject *meta = houseFont.metaObject();
    for (const auto &[name, value] :
         {std::pair{"mono", "IBM Plex Mono"}, std::pair{"ui", "Inter"}}) {
        SCOPED_TRACE(name);
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        ASSERT_TRUE(property.isValid());
        EXPECT_TRUE(property.isConstant());
        EXPECT_FALSE(property.isWritable());
        EXPECT_FALSE(property.hasNotifySignal());
        QQmlExpression expression(engine.rootContext(), nullptr,
                                  QStringLiteral("HouseFont.") + QLatin1String(name));
        EXPECT_EQ(expression.evaluate().toString(), QLatin1String(value));
        EXPECT_FALSE(expression.hasError()) << qPrintable(expression.error().toString());
    }
}
