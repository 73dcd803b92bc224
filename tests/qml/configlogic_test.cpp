#include "fakelogic.h"

#include "qml/configfile.h"
#include "qml/configlogic.h"
#include "qml/jsconvert.h"
#include "qml/lifecyclelogic.h"
#include "qml/stepclock.h"
#include "services/fileio.h"
#include "services/rowmodel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace
{

const QStringList serviceNames{
    QStringLiteral("Ui"),           QStringLiteral("OutputPresenter"), QStringLiteral("CompositorEngine"),
    QStringLiteral("DmxRouter"),    QStringLiteral("NetSync"),         QStringLiteral("PixelOut"),
    QStringLiteral("SyncTransfer"), QStringLiteral("McpServer"),       QStringLiteral("OscServer"),
    QStringLiteral("AudioEngine"),  QStringLiteral("ProxyStore"),      QStringLiteral("LyricsEngine"),
    QStringLiteral("LtcReader"),    QStringLiteral("MtcReader"),       QStringLiteral("RemoteServer"),
    QStringLiteral("SystemStats")};

const QStringList winLogicNames{
    QStringLiteral("ai"),     QStringLiteral("project"), QStringLiteral("net"),
    QStringLiteral("fxlib"),  QStringLiteral("ledosc"),  QStringLiteral("remote"),
    QStringLiteral("tcs"),    QStringLiteral("showctl"), QStringLiteral("bin"),
    QStringLiteral("outputs"), QStringLiteral("matrix"), QStringLiteral("sources"),
    QStringLiteral("midi"),   QStringLiteral("lifecycle")};

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The files are written with CR LF line ends; compare their content.
    return QString::fromUtf8(file.readAll()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void writeText(const QString &path, const QByteArray &bytes)
{
    keepFuzzSeed("config", bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(readText(path).toUtf8()).object();
}

QVariantMap recentSchema()
{
    return {{QStringLiteral("name"), QString()}, {QStringLiteral("path"), QString()},
            {QStringLiteral("ts"), QString()},   {QStringLiteral("cues"), 0},
            {QStringLiteral("outs"), 0},         {QStringLiteral("thumb"), QString()}};
}

QJsonObject recentEntry(int i, bool withThumb = true)
{
    QJsonObject entry{{QStringLiteral("name"), QStringLiteral("Show %1").arg(i)},
                      {QStringLiteral("path"), QStringLiteral("/shows/%1.zomo").arg(i)},
                      {QStringLiteral("ts"), QStringLiteral("01.02.2026  10:0%1").arg(i % 10)},
                      {QStringLiteral("cues"), i},
                      {QStringLiteral("outs"), 2}};
    if (withThumb)
        entry.insert(QStringLiteral("thumb"), QStringLiteral("data:image/png;base64,AA%1").arg(i));
    return entry;
}

// The main window, its logic objects and the native services as fakes, wired to one settings
// logic whose files live in a folder of the test's own.
struct World {
    explicit World(const QString &dataDir, bool built = true)
    {
        qmlTestApplication();
        config.setDataDir(dataDir);
        recent.setSchema(recentSchema());
        config.setProperty("recentModel", QVariant::fromValue<QObject *>(&recent));
        lifecycle.setProperty("win", QVariant::fromValue<QObject *>(&win));
        if (!built)
            return;
        config.setProperty("win", QVariant::fromValue<QObject *>(&win));
        for (const QString &name : winLogicNames) {
            if (name == QLatin1String("lifecycle"))
                continue;
            auto fake = std::make_unique<FakeLogic>(name, &journal);
            win.setProperty(name.toUtf8().constData(), QVariant::fromValue<QObject *>(fake.get()));
            logic[name] = std::move(fake);
        }
        win.setProperty("lifecycle", QVariant::fromValue<QObject *>(&lifecycle));
        win.setProperty("config", QVariant::fromValue<QObject *>(&config));
        for (const QString &name : serviceNames) {
            auto fake = std::make_unique<FakeLogic>(name, &journal);
            config.setService(name, fake.get());
            logic[name] = std::move(fake);
        }
        (*this)["Ui"].answers.insert(QStringLiteral("themeOk"), true);
        (*this)["SyncTransfer"].setProperty("pinOk", true);
        (*this)["MtcReader"].answers.insert(QStringLiteral("indexOfName"), 2);
        (*this)["fxlib"].setProperty("fxCatOpenRev", 0);
        (*this)["tcs"].setProperty("mtcDevId", -1);
        (*this)["LyricsEngine"].setProperty("modelDir", QString());
        // Every owner property exists with the key's default, as the documents declare them.
        for (const ConfigFile::Key &key : ConfigFile::keys()) {
            for (const QString &path : {key.target, key.push}) {
                if (path.isEmpty() || path.startsWith(QLatin1String("self.")) ||
                    path == QLatin1String("recentModel"))
                    continue;
                set(path, key.fallback.toVariant());
            }
        }
    }

    FakeLogic &operator[](const QString &name) { return *logic.at(name); }

    QObject *owner(const QString &path, QByteArray *property)
    {
        const QStringList parts = path.split(QLatin1Char('.'));
        *property = parts.last().toUtf8();
        if (parts.first() == QLatin1String("self"))
            return &config;
        if (parts.first() == QLatin1String("win"))
            return parts.size() == 2 ? static_cast<QObject *>(&win) : logic.at(parts.at(1)).get();
        return logic.at(parts.first()).get();
    }
    void set(const QString &path, const QVariant &value)
    {
        QByteArray property;
        owner(path, &property)->setProperty(property.constData(), value);
    }
    QVariant get(const QString &path)
    {
        QByteArray property;
        return owner(path, &property)->property(property.constData());
    }

    QStringList journal;
    FakeLogic win{QStringLiteral("win"), &journal};
    std::map<QString, std::unique_ptr<FakeLogic>> logic;
    RowModel recent;
    LifecycleLogic lifecycle;
    ConfigLogic config;
};

// A value of the key's type that differs from its default.
QVariant changedValue(const ConfigFile::Key &key)
{
    switch (key.kind) {
    case ConfigFile::Kind::Bool:
        return !key.fallback.toBool();
    case ConfigFile::Kind::Int:
        return key.fallback.toInt() + 2;
    case ConfigFile::Kind::Number:
        return key.fallback.toDouble() + 1.5;
    case ConfigFile::Kind::Text:
        return key.name == QLatin1String("uiTheme") ? QStringLiteral("neon")
                                                    : QStringLiteral("v-") + key.name;
    case ConfigFile::Kind::Secret:
        return QStringLiteral("s3cret-") + key.name;
    case ConfigFile::Kind::Object:
        return QVariantMap{{QStringLiteral("k|") + key.name, QVariantMap{{QStringLiteral("n"), 1}}}};
    case ConfigFile::Kind::Array:
        return QVariantList{key.name, 1};
    }
    return QVariant();
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    return QJsonValue::fromVariant(QmlCall::plain(a)) == QJsonValue::fromVariant(QmlCall::plain(b));
}

class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qmlTestApplication();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
};

} // namespace

// Every key travels from its owner to the file and back into a fresh set of owners; the file
// holds all 83 keys in their order, secrets only in protected form, and never a phone binding.
TEST_F(ConfigTest, EveryKeyRoundTripsThroughItsOwner)
{
    World before(dir.path());
    for (const ConfigFile::Key &key : ConfigFile::keys()) {
        if (key.name == QLatin1String("recent") || key.name == QLatin1String("uiFont"))
            continue;
        before.set(key.target, changedValue(key));
    }
    before["Ui"].setProperty("uiFont", QStringLiteral("Inter"));
    const QVariantMap midi{{QStringLiteral("NOTE|1|60"), QVariantMap{{QStringLiteral("act"), QStringLiteral("go")}}},
                           {QStringLiteral("PHONE|go"), QVariantMap{{QStringLiteral("act"), QStringLiteral("go")}}}};
    before.set(QStringLiteral("win.midiMap"), midi);
    before["remote"].answers.insert(QStringLiteral("midiMapForConfig"), midi);
    for (int i = 0; i < 3; ++i)
        before.recent.append(recentEntry(i).toVariantMap());

    ASSERT_TRUE(before.config.saveConfig());
    const QString text = readText(before.config.configPath());
    keepFuzzSeed("config", text.toUtf8());

    QStringList written;
    const QRegularExpression topKey(QStringLiteral("^  \"(\\w+)\":"), QRegularExpression::MultilineOption);
    for (auto it = topKey.globalMatch(text); it.hasNext();)
        written.append(it.next().captured(1));
    QStringList declared;
    for (const ConfigFile::Key &key : ConfigFile::keys())
        declared.append(key.name);
    EXPECT_EQ(declared.size(), 83);
    EXPECT_EQ(written, declared);
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret-")));
    EXPECT_FALSE(text.contains(QStringLiteral("PHONE|")));
    const QJsonObject file = readObject(before.config.configPath());
    for (const char *secret : {"aiKey", "syncPin", "mcpToken"})
        EXPECT_TRUE(file.value(QLatin1String(secret)).toString().startsWith(QStringLiteral("dpapi:"))) << secret;
    EXPECT_EQ(file.value(QStringLiteral("uiFont")).toString(), QStringLiteral("Inter"));
    EXPECT_TRUE(text.contains(QStringLiteral("\"name\": \"Show 0\",\n      \"path\"")));

    World after(dir.path());
    const QVariantMap migrated{{QStringLiteral("NOTE|1|60"), QVariantMap{{QStringLiteral("act"), QStringLiteral("go2")}}}};
    after["midi"].answers.insert(QStringLiteral("midiMigrateModes"), migrated);
    after.config.loadConfig();
    EXPECT_TRUE(after.config.configLoaded());
    for (const ConfigFile::Key &key : ConfigFile::keys()) {
        if (key.read == ConfigFile::Read::NotRead || key.name == QLatin1String("recent"))
            continue;
        if (key.name == QLatin1String("midiMap")) {
            EXPECT_TRUE(sameValue(after.get(key.target), migrated));
            EXPECT_TRUE(after.journal.contains(QStringLiteral("midi.midiMigrateModes()")));
            continue;
        }
        EXPECT_TRUE(sameValue(after.get(key.target), before.get(key.target)))
            << qPrintable(key.name) << ": " << qPrintable(after.get(key.target).toString()) << " vs "
            << qPrintable(before.get(key.target).toString());
        if (!key.push.isEmpty()) {
            EXPECT_TRUE(sameValue(after.get(key.push), before.get(key.target))) << qPrintable(key.push);
        }
    }
    EXPECT_EQ(after.recent.rows(), before.recent.rows());
    EXPECT_EQ(after.config.property("renderGpuAtStart"), before.config.property("renderGpuLuid"));
    EXPECT_FALSE(after.config.property("renderGpuChanged").toBool());
    EXPECT_EQ(after.config.property("syncPinSaved").toString(), QStringLiteral("s3cret-syncPin"));
    EXPECT_EQ(after.get(QStringLiteral("win.tcs.mtcDevId")).toInt(), 2);
    EXPECT_EQ(after.get(QStringLiteral("win.fxlib.fxCatOpenRev")).toInt(), 1);
    EXPECT_EQ(after.get(QStringLiteral("LyricsEngine.modelDir")).toString(), QStringLiteral("v-lyricsModelDir"));
    EXPECT_TRUE(after.journal.contains(QStringLiteral("RemoteServer.setTrust(v-remoteTrust,v-remoteTrustName)")));
    for (const char *call : {"net.netApplyBackupServer()", "ai.mcpSetup()", "remote.remoteApplyEnabled()",
                             "OutputPresenter.setVsync(false)", "CompositorEngine.setDiagLog(true)"})
        EXPECT_TRUE(after.journal.contains(QLatin1String(call))) << call;
}

// Keys whose owners are not built yet are written back exactly as they were read.
TEST_F(ConfigTest, KeysOfOwnersNotBuiltGoBackUnchanged)
{
    {
        World full(dir.path());
        for (const ConfigFile::Key &key : ConfigFile::keys())
            if (key.name != QLatin1String("recent") && key.name != QLatin1String("uiFont"))
                full.set(key.target, changedValue(key));
        full["Ui"].setProperty("uiFont", QStringLiteral("Inter"));
        full["remote"].answers.insert(QStringLiteral("midiMapForConfig"), changedValue(*ConfigFile::key(QStringLiteral("midiMap"))));
        for (int i = 0; i < 10; ++i)
            full.recent.append(recentEntry(i).toVariantMap());
        ASSERT_TRUE(full.config.saveConfig());
    }
    QJsonObject original = readObject(path("zomo.config"));
    // Values of the wrong type and ones the loader would not take stay as they were too.
    original.insert(QStringLiteral("oscOutOn"), QStringLiteral("true"));
    original.insert(QStringLiteral("convParallel"), 11);
    writeText(path("zomo.config"), QJsonDocument(original).toJson());
    const QByteArray before = ConfigFile::encode(original, ConfigFile::RecentForm::AsRead);

    ConfigLogic alone;
    alone.setDataDir(dir.path());
    alone.loadConfig();
    EXPECT_TRUE(alone.configLoaded());
    ASSERT_TRUE(alone.saveConfig());
    EXPECT_EQ(readText(path("zomo.config")).toUtf8(), before);
}

// Missing, empty, non-JSON and non-object files apply nothing and leave the load undone.
TEST_F(ConfigTest, UnreadableFilesApplyNothing)
{
    const QList<std::pair<const char *, QByteArray>> files{
        {"missing", QByteArray()}, {"empty", ""},          {"blank", " \n\t"},
        {"not JSON", "{\"showLauncher\": fal"},            {"array", "[1, 2]"},
        {"null", "null"},          {"text", "\"classic\""}, {"number", "7"}};
    for (const auto &[name, bytes] : files) {
        World world(dir.path());
        QFile::remove(path("zomo.config"));
        if (qstrcmp(name, "missing") != 0)
            writeText(path("zomo.config"), bytes);
        world.config.setProperty("showLauncherOnStartup", false);
        world.config.loadConfig();
        EXPECT_FALSE(world.config.configLoaded()) << name;
        EXPECT_FALSE(world.config.property("showLauncherOnStartup").toBool()) << name;
        EXPECT_TRUE(world.get(QStringLiteral("Ui.theme")).toString().isEmpty() ||
                    world.get(QStringLiteral("Ui.theme")) == QStringLiteral("classic")) << name;
        EXPECT_TRUE(world.journal.isEmpty()) << name << ": " << qPrintable(world.journal.join(u' '));
    }
}

// Values of unexpected types and out-of-range values go through the loader's conversions.
TEST_F(ConfigTest, ValuesOfTheWrongTypeAreConvertedOrIgnored)
{
    struct Case {
        const char *key;
        QJsonValue stored;
        const char *target;
        QVariant expected;
    };
    const QList<Case> cases{
        {"autoSaveMin", 0, "win.project.autoSaveMin", 3},
        {"actionRows", 0, "win.actionRows", 5},
        {"mxPanelW", 0, "win.matrix.mxPanelW", 300},
        {"mxPanelW", -4, "win.matrix.mxPanelW", 300},
        {"convParallel", 11, "win.bin.convParallel", 1},
        {"convParallel", 10, "win.bin.convParallel", 10},
        {"convParallel", "x", "win.bin.convParallel", 1},
        {"mtcOutFps", "abc", "win.tcs.mtcOutFps", 25},
        {"mtcOutFps", 0, "win.tcs.mtcOutFps", 25},
        {"mtcOutFps", "30", "win.tcs.mtcOutFps", 30},
        {"mscId", 0, "win.showctl.mscId", 1},
        {"lipSyncMs", "x", "AudioEngine.lipSyncMs", 0},
        {"lipSyncMs", "40", "AudioEngine.lipSyncMs", 40},
        {"oscOutOn", "true", "win.ledosc.oscOutOn", false},
        {"oscOutOn", true, "win.ledosc.oscOutOn", true},
        {"syncAutoPush", 1, "win.net.syncAutoPush", false},
        {"remoteOn", "yes", "win.remote.remoteOn", false},
        {"mtcOutOn", "yes", "win.tcs.mtcOutOn", true},
        {"binSortDesc", 0, "win.bin.binSortDesc", false},
        {"oscOutPort", "nope", "OscServer.outPort", 53001},
        {"oscOutHost", 10, "OscServer.outHost", QStringLiteral("10")},
        {"renderGpuLuid", 123456789, "self.renderGpuLuid", QStringLiteral("123456789")},
        {"uiTheme", "no-such-theme", "Ui.theme", QStringLiteral("classic")},
        {"uiTheme", 5, "Ui.theme", QStringLiteral("classic")},
        {"hapDir", "", "win.bin.binHapDir", QString()},
        {"proxyOrig", QJsonArray{1}, "win.proxyOrigMap", QVariantMap()},
        {"midiMap", false, "win.midiMap", QVariantMap()},
        {"mtcDevName", "", "win.tcs.mtcDevName", QString()},
    };
    for (const Case &c : cases) {
        World world(dir.path());
        world["Ui"].answers.insert(QStringLiteral("themeOk"), false);
        world["Ui"].setProperty("theme", QString());
        writeText(path("zomo.config"),
                  QJsonDocument(QJsonObject{{QLatin1String(c.key), c.stored}}).toJson());
        world.config.loadConfig();
        EXPECT_TRUE(sameValue(world.get(QLatin1String(c.target)), c.expected))
            << c.key << " = " << qPrintable(JsConvert::text(c.stored)) << " gave "
            << qPrintable(world.get(QLatin1String(c.target)).toString());
        EXPECT_TRUE(world.config.configLoaded());
    }
}

// A file without showLauncher opens the welcome screen; a gone MTC port gives index -1 and keeps
// the name.
TEST_F(ConfigTest, AbsentAndGoneValues)
{
    World world(dir.path());
    world.config.setProperty("showLauncherOnStartup", false);
    world["MtcReader"].answers.insert(QStringLiteral("indexOfName"), -1);
    writeText(path("zomo.config"), R"({"mtcDevName": "Port 9"})");
    world.config.loadConfig();
    EXPECT_TRUE(world.config.property("showLauncherOnStartup").toBool());
    EXPECT_EQ(world.get(QStringLiteral("win.tcs.mtcDevName")).toString(), QStringLiteral("Port 9"));
    EXPECT_EQ(world.get(QStringLiteral("win.tcs.mtcDevId")).toInt(), -1);
    EXPECT_EQ(world.get(QStringLiteral("win.ai.aiApiKey")).toString(), QString());
}

// A list of 12 recent shows loads 8, each with exactly the six fields.
TEST_F(ConfigTest, RecentListLoadsEightEntriesOfSixFields)
{
    World world(dir.path());
    QJsonArray recent;
    for (int i = 0; i < 12; ++i)
        recent.append(recentEntry(i, i % 2 == 0));
    QJsonObject odd = recentEntry(99);
    odd.insert(QStringLiteral("extra"), 1);
    recent.insert(1, odd);
    writeText(path("zomo.config"), QJsonDocument(QJsonObject{{QStringLiteral("recent"), recent}}).toJson());
    world.config.loadConfig();
    ASSERT_EQ(world.recent.count(), 8);
    EXPECT_EQ(world.recent.rows().at(1).value(QStringLiteral("name")).toString(), QStringLiteral("Show 99"));
    for (const QVariantMap &row : world.recent.rows())
        EXPECT_EQ(row.keys().size(), 6);
    EXPECT_EQ(world.recent.rows().at(2).value(QStringLiteral("thumb")).toString(), QString());
}

// A save before a successful load keeps the list on disk; after a load, an emptied list is
// written empty.
TEST_F(ConfigTest, SaveBeforeLoadKeepsTheRecentListOnDisk)
{
    QJsonArray recent{recentEntry(1), recentEntry(2)};
    writeText(path("zomo.config"),
              QJsonDocument(QJsonObject{{QStringLiteral("recent"), recent}, {QStringLiteral("netName"), "A"}}).toJson());
    {
        World world(dir.path());
        ASSERT_TRUE(world.config.saveConfig());
        EXPECT_EQ(readObject(path("zomo.config")).value(QStringLiteral("recent")).toArray(), recent);
    }
    {
        // A failed load counts as no load.
        writeText(path("zomo.config"), "{broken");
        World world(dir.path());
        world.config.loadConfig();
        ASSERT_TRUE(world.config.saveConfig());
        EXPECT_TRUE(readObject(path("zomo.config")).value(QStringLiteral("recent")).toArray().isEmpty());
    }
    writeText(path("zomo.config"), QJsonDocument(QJsonObject{{QStringLiteral("recent"), recent}}).toJson());
    World world(dir.path());
    world.config.loadConfig();
    ASSERT_EQ(world.recent.count(), 2);
    world.recent.clear();
    ASSERT_TRUE(world.config.saveConfig());
    EXPECT_TRUE(readObject(path("zomo.config")).value(QStringLiteral("recent")).toArray().isEmpty());
}

// A failed write shows one alert in a run, however many saves fail, and leaves no stray file.
TEST_F(ConfigTest, WriteFailureAlertsOncePerRun)
{
    // The data folder is a file, so nothing can be written under it.
    writeText(path("blocked"), "x");
    World world(path("blocked"));
    EXPECT_FALSE(world.config.saveConfig());
    EXPECT_FALSE(world.config.saveConfig());
    world.config.setRenderGpu(42);
    const QStringList alerts = world.journal.filter(QStringLiteral("win.alertShow("));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(),
              QStringLiteral("win.alertShow(Could not save the settings to:\n\n") + path("blocked") +
                  QStringLiteral("/zomo.config\n\nEverything still works, but the settings, the MIDI "
                                 "map and the recent list will be back to their old values after a "
                                 "restart. The folder is most likely read-only.)"));
    EXPECT_TRUE(world.config.property("configWriteWarned").toBool());
    EXPECT_EQ(world.config.property("renderGpuLuid").toString(), QStringLiteral("42"));
    EXPECT_EQ(world.config.property("gpuRepRev").toInt(), 1);
    EXPECT_TRUE(world.config.property("renderGpuChanged").toBool());
}

// Secrets that this account cannot open load as "" and are stored as "" by the next save; plain
// ones written by hand load as they are and are stored protected.
TEST_F(ConfigTest, SecretsFromAnotherAccountReadEmpty)
{
    World world(dir.path());
    writeText(path("zomo.config"),
              R"({"aiKey": "dpapi:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                  "mcpToken": "handwritten", "syncPin": "dpapi:!!"})");
    world["SyncTransfer"].setProperty("pinOk", false);
    world.config.loadConfig();
    EXPECT_EQ(world.get(QStringLiteral("win.ai.aiApiKey")).toString(), QString());
    EXPECT_EQ(world.get(QStringLiteral("win.ai.mcpToken")).toString(), QStringLiteral("handwritten"));
    EXPECT_EQ(world.get(QStringLiteral("McpServer.token")).toString(), QStringLiteral("handwritten"));
    EXPECT_EQ(world.get(QStringLiteral("SyncTransfer.pin")).toString(), QString());
    EXPECT_EQ(world.config.property("syncPinSaved").toString(), QString());
    ASSERT_TRUE(world.config.saveConfig());
    const QJsonObject file = readObject(path("zomo.config"));
    EXPECT_EQ(file.value(QStringLiteral("aiKey")).toString(), QString());
    EXPECT_EQ(file.value(QStringLiteral("syncPin")).toString(), QString());
    EXPECT_TRUE(file.value(QStringLiteral("mcpToken")).toString().startsWith(QStringLiteral("dpapi:")));
    EXPECT_EQ(FileIO().revealSecret(file.value(QStringLiteral("mcpToken")).toString()), QStringLiteral("handwritten"));
}

// A half-typed pairing code never replaces the last complete one in the file.
TEST_F(ConfigTest, HalfTypedPairingCodeKeepsTheLastCompleteOne)
{
    World world(dir.path());
    world.config.setProperty("syncPinSaved", QStringLiteral("123456"));
    world["SyncTransfer"].setProperty("pin", QStringLiteral("12"));
    world["SyncTransfer"].setProperty("pinOk", false);
    EXPECT_EQ(world.config.syncPinKeep(), QStringLiteral("123456"));
    world["SyncTransfer"].setProperty("pin", QString());
    EXPECT_EQ(world.config.syncPinKeep(), QString());
    world["SyncTransfer"].setProperty("pin", QStringLiteral("654321"));
    world["SyncTransfer"].setProperty("pinOk", true);
    EXPECT_EQ(world.config.syncPinKeep(), QStringLiteral("654321"));
}

// The settings logic's own switches reach the outputs.
TEST_F(ConfigTest, OutputSwitchesReachTheOutputs)
{
    World world(dir.path());
    world.config.setProperty("outVsync", false);
    world.config.setProperty("opPvFps", 12);
    world["outputs"].setProperty("nativeCfgDirty", false);
    world.config.fpsCountersOff();
    EXPECT_TRUE(world.journal.contains(QStringLiteral("OutputPresenter.setVsync(false)")));
    EXPECT_TRUE(world.journal.contains(QStringLiteral("OutputPresenter.setPreviewFpsCap(12)")));
    EXPECT_TRUE(world["outputs"].property("nativeCfgDirty").toBool());
    EXPECT_FALSE(world.config.property("fpsShowPreview").toBool());
}

TEST_F(ConfigTest, SystemVerdict)
{
    ConfigLogic config;
    const QString longFinding(120, QLatin1Char('x'));
    EXPECT_EQ(config.systemVerdictFor(2, longFinding, 99).value(QStringLiteral("text")).toString(),
              QStringLiteral("⚠ ") + longFinding.left(90));
    EXPECT_EQ(config.systemVerdictFor(0, QString(), 96).value(QStringLiteral("text")).toString(),
              QStringLiteral("⚠ VRAM 96% — over budget"));
    const QVariantMap fine = config.systemVerdictFor(0, QString(), 95);
    EXPECT_TRUE(fine.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(fine.value(QStringLiteral("text")).toString(), QStringLiteral("✓ ALL SYSTEMS OPERATIONAL"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}  \\d\\d:\\d\\d$"))
                    .match(config.nowStr())
                    .hasMatch());
}

TEST_F(ConfigTest, MessageSlotsClearAfterTheirTime)
{
    StepClock clock;
    ConfigLogic config;
    config.useClock(&clock);
    config.wsSay(QStringLiteral("Layout saved"), 0);
    config.prjSay(QStringLiteral("Saved"), true);
    EXPECT_EQ(config.property("prjMsgSrc").toString(), QStringLiteral("project"));
    EXPECT_TRUE(config.property("prjMsgErr").toBool());
    clock.advance(3000);
    config.wsSay(QStringLiteral("Layout loaded"));
    clock.advance(3999);
    EXPECT_EQ(config.property("wsMsg").toString(), QStringLiteral("Layout loaded"));
    EXPECT_EQ(config.property("prjMsg").toString(), QString());
    clock.advance(1);
    EXPECT_EQ(config.property("wsMsg").toString(), QString());
}

// Effect cards keep their open state per cue, layer, clip, position and effect type; cards start
// folded, and a card without an effect has no state.
TEST_F(ConfigTest, EffectCardFoldMap)
{
    QStringList journal;
    FakeLogic cue(QStringLiteral("cue"), &journal), effects(QStringLiteral("effects"), &journal),
        cuelist(QStringLiteral("cuelist"), &journal), tline(QStringLiteral("tline"), &journal);
    cue.setProperty("effects", QVariant::fromValue<QObject *>(&effects));
    cue.setProperty("cuelist", QVariant::fromValue<QObject *>(&cuelist));
    cue.setProperty("tline", QVariant::fromValue<QObject *>(&tline));
    cuelist.setProperty("curCue", 0);
    tline.answers.insert(QStringLiteral("clipIdxFor"), 2);
    RowModel cues, layers;
    cues.setSchema({{QStringLiteral("cid"), QString()}});
    cues.append({{QStringLiteral("cid"), QStringLiteral("c7")}});
    layers.setSchema({{QStringLiteral("lid"), QString()}});
    layers.append({{QStringLiteral("lid"), QStringLiteral("L1")}});

    ConfigLogic config;
    config.setProperty("cue", QVariant::fromValue<QObject *>(&cue));
    config.setProperty("layerCues", QVariant::fromValue<QObject *>(&cues));
    config.setProperty("layersModel", QVariant::fromValue<QObject *>(&layers));

    EXPECT_EQ(config.fxFoldKey(QStringLiteral("layer"), 0, 1), QString());
    EXPECT_TRUE(config.fxFolded(QStringLiteral("layer"), 0, 1));
    config.fxFoldSet(QStringLiteral("layer"), 0, QVariantList{1}, false);
    EXPECT_EQ(config.property("fxOpenRev").toInt(), 0);

    effects.answers.insert(QStringLiteral("fxAt"), QVariantMap{{QStringLiteral("type"), QStringLiteral("blur")}});
    effects.answers.insert(QStringLiteral("routeFxAt"), QVariantMap{{QStringLiteral("type"), QStringLiteral("glow")}});
    effects.answers.insert(QStringLiteral("routeFxSrcIdx"), 3);
    EXPECT_EQ(config.fxFoldKey(QStringLiteral("layer"), 0, 1), QStringLiteral("c7|L1|2|1|blur"));
    EXPECT_EQ(config.fxFoldKey(QStringLiteral("layer"), 4, 0), QStringLiteral("c7|#4|2|0|blur"));
    EXPECT_EQ(config.fxFoldKey(QStringLiteral("route"), 5, 1), QStringLiteral("r|3|1|glow"));
    cuelist.setProperty("curCue", 9);
    EXPECT_EQ(config.fxFoldKey(QStringLiteral("layer"), 0, 1), QStringLiteral("-|L1|2|1|blur"));
    cuelist.setProperty("curCue", 0);

    EXPECT_TRUE(config.fxFolded(QStringLiteral("layer"), 0, 1));
    config.fxFoldSet(QStringLiteral("layer"), 0, QVariantList{0, 1}, false);
    EXPECT_FALSE(config.fxFolded(QStringLiteral("layer"), 0, 1));
    EXPECT_EQ(config.property("fxOpenRev").toInt(), 1);
    EXPECT_EQ(config.property("fxOpenMap").toMap().keys(),
              (QStringList{QStringLiteral("c7|L1|2|0|blur"), QStringLiteral("c7|L1|2|1|blur")}));
    config.fxFoldSet(QStringLiteral("layer"), 0, QVariantList{1}, false);
    EXPECT_EQ(config.property("fxOpenRev").toInt(), 1);
    config.fxFoldSet(QStringLiteral("layer"), 0, QVariantList{1}, true);
    EXPECT_TRUE(config.fxFolded(QStringLiteral("layer"), 0, 1));
    EXPECT_FALSE(config.fxFolded(QStringLiteral("layer"), 0, 0));
    EXPECT_EQ(config.property("fxOpenRev").toInt(), 2);
}

// Whole numbers no int can hold are written as the key's default.
TEST_F(ConfigTest, HugeWholeNumbersAreWrittenAsTheDefault)
{
    World world(dir.path());
    writeText(path("zomo.config"),
              R"({"lipSyncMs": "0666666666666666666666666666666666666666666666666666666666666666666666666666666666666666666666660",
                  "mcpPort": -1e300, "ltcChan": 4e9, "mscId": 12})");
    world.config.loadConfig();
    ASSERT_TRUE(world.config.saveConfig());
    const QJsonObject file = readObject(path("zomo.config"));
    EXPECT_EQ(file.value(QStringLiteral("lipSyncMs")).toInteger(), 0);
    EXPECT_EQ(file.value(QStringLiteral("mcpPort")).toInteger(), 7710);
    EXPECT_EQ(file.value(QStringLiteral("ltcChan")).toInteger(), 0);
    EXPECT_EQ(file.value(QStringLiteral("mscId")).toInteger(), 12);
}
