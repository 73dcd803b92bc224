#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

QT_BEGIN_NAMESPACE
// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

// The one application object of the test binary (posted calls need an event loop), made on
// first use and destroyed by a global test environment before Qt's statics go.
inline QCoreApplication *qmlTestApplication()
{
    struct Holder : ::testing::Environment {
        std::unique_ptr<QCoreApplication> app;
        void TearDown() override { app.reset(); }
    };
    static Holder *holder = [] {
        auto owned = std::make_unique<Holder>();
        Holder *raw = owned.get();
        ::testing::AddGlobalTestEnvironment(owned.release());
        return raw;
    }();
    static int argc = 1;
    static char name[] = "test_qml";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        holder->app = std::make_unique<QCoreApplication>(argc, argv);
    return QCoreApplication::instance();
}

// Keeps a file a test reads as a seed of the fuzzer entry's corpus (build/fuzz-corpus/<entry>/)
// when the test runs under ctest.
inline void keepFuzzSeed(const char *entry, const QByteArray &bytes)
{
    const QString root = qEnvironmentVariable("ZOMO_TEST_BINARY_DIR");
    if (root.isEmpty())
        return;
    const QString dir = root + QStringLiteral("/fuzz-corpus/") + QLatin1String(entry);
    QDir().mkpath(dir);
    QFile seed(dir + QLatin1Char('/') +
               QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    if (seed.open(QIODevice::WriteOnly))
        seed.write(bytes);
}

// Stands in for a logic object, a service or the main window: properties are dynamic (set them
// to make an owner "built"), and every function a caller may use records its call in a shared
// journal and answers from `answers`. A name in `throwing` makes that function throw.
class FakeLogic : public QObject
{
    Q_OBJECT
public:
    explicit FakeLogic(QString name, QStringList *journal, QObject *parent = nullptr)
        : QObject(parent), m_name(std::move(name)), m_journal(journal)
    {
        setObjectName(m_name);
    }

    FakeLogic &with(const char *property, const QVariant &value)
    {
        setProperty(property, value);
        return *this;
    }

    QVariantMap answers;
    QStringList throwing;
    std::function<QString()> stamp; // prefixes journal lines (the fake clock's time)


    Q_INVOKABLE QVariant fxAt(const QVariant &a, const QVariant &b) { return note("fxAt", {a, b}); }
    Q_INVOKABLE QVariant routeFxAt(const QVariant &a, const QVariant &b) { return note("routeFxAt", {a, b}); }
    Q_INVOKABLE QVariant routeFxSrcIdx(const QVariant &a) { return note("routeFxSrcIdx", {a}); }
    Q_INVOKABLE QVariant clipIdxFor(const QVariant &a) { return note("clipIdxFor", {a}); }
    Q_INVOKABLE QVariant ensureGlobalDirs() { return note("ensureGlobalDirs", {}); }
    Q_INVOKABLE QVariant loadConfig() { return note("loadConfig", {}); }
    Q_INVOKABLE QVariant newProject() { return note("newProject", {}); }
    Q_INVOKABLE QVariant start() { return note("start", {}); }
    Q_INVOKABLE QVariant midiLedsDirty() { return note("midiLedsDirty", {}); }
    Q_INVOKABLE QVariant applyMsc() { return note("applyMsc", {}); }
    Q_INVOKABLE QVariant applyMtcOut() { return note("applyMtcOut", {}); }
    Q_INVOKABLE QVariant applyDeckDeint() { return note("applyDeckDeint", {}); }
    Q_INVOKABLE QVariant refreshLiveAll() { return note("refreshLiveAll", {}); }
    Q_INVOKABLE QVariant aiSetup() { return note("aiSetup", {}); }
    Q_INVOKABLE QVariant mcpSetup() { return note("mcpSetup", {}); }
    Q_INVOKABLE QVariant captureDefaultLayout() { return note("captureDefaultLayout", {}); }
    Q_INVOKABLE QVariant loadWorkspace() { return note("loadWorkspace", {}); }
    Q_INVOKABLE QVariant saveWorkspace() { return note("saveWorkspace", {}); }
    Q_INVOKABLE QVariant applyWinGeom(const QVariant &a) { return note("applyWinGeom", {a}); }
    Q_INVOKABLE QVariant refreshSdiOutDevs() { return note("refreshSdiOutDevs", {}); }
    Q_INVOKABLE QVariant startupAsReceiver() { return note("startupAsReceiver", {}); }
    Q_INVOKABLE QVariant netReopenLastReceived() { return note("netReopenLastReceived", {}); }
    Q_INVOKABLE QVariant purgeLegacyRecovery() { return note("purgeLegacyRecovery", {}); }
    Q_INVOKABLE QVariant netApplyBackupServer() { return note("netApplyBackupServer", {}); }
    Q_INVOKABLE QVariant netMirrorOnly() { return note("netMirrorOnly", {}); }
    Q_INVOKABLE QVariant remoteApplyEnabled() { return note("remoteApplyEnabled", {}); }
    Q_INVOKABLE QVariant midiMapForConfig() { return note("midiMapForConfig", {}); }
    Q_INVOKABLE QVariant midiMigrateModes(const QVariant &a) { return note("midiMigrateModes", {a}); }
    Q_INVOKABLE QVariant setTrust(const QVariant &a, const QVariant &b) { return note("setTrust", {a, b}); }
    Q_INVOKABLE QVariant indexOfName(const QVariant &a) { return note("indexOfName", {a}); }
    Q_INVOKABLE QVariant setVsync(const QVariant &a) { return note("setVsync", {a}); }
    Q_INVOKABLE QVariant setPreviewFpsCap(const QVariant &a) { return note("setPreviewFpsCap", {a}); }
    Q_INVOKABLE QVariant setDiagLog(const QVariant &a) { return note("setDiagLog", {a}); }
    Q_INVOKABLE QVariant themeOk(const QVariant &a) { return note("themeOk", {a}); }
    Q_INVOKABLE QVariant alertShow(const QVariant &a) { return note("alertShow", {a}); }
    Q_INVOKABLE QVariant applyDockState(const QVariant &a) { return note("applyDockState", {a}); }
    Q_INVOKABLE QVariant dockStateObj() { return note("dockStateObj", {}); }
    Q_INVOKABLE QVariant hushOutput(const QVariant &a) { return note("hushOutput", {a}); }
    Q_INVOKABLE QVariant closeAll() { return note("closeAll", {}); }
    Q_INVOKABLE QVariant sessionMarkerClear(const QVariant &a) { return note("sessionMarkerClear", {a}); }
    Q_INVOKABLE QVariant midiLedsOff() { return note("midiLedsOff", {}); }
    Q_INVOKABLE QVariant saveProjectToDir(const QVariant &a) { return note("saveProjectToDir", {a}); }
    Q_INVOKABLE QVariant open() { return note("open", {}); }
    Q_INVOKABLE QVariant setProgress(const QVariant &a) { return note("setProgress", {a}); }
    Q_INVOKABLE QVariant done() { return note("done", {}); }
    Q_INVOKABLE QVariant stage(const QVariant &a, const QVariant &b) { return note("stage", {a, b}); }
    Q_INVOKABLE QVariant fadeOut(const QVariant &a) { return note("fadeOut", {a}); }
    Q_INVOKABLE QVariant activateOutputsOnMonitorOf(const QVariant &a)
    {
        return note("activateOutputsOnMonitorOf", {a.value<QObject *>() ? QVariant(QStringLiteral("win")) : QVariant()});
    }

private:
    QVariant note(const char *fn, const QVariantList &args)
    {
        QStringList shown;
        for (const QVariant &a : args)
            shown.append(a.toString());
        if (m_journal)
            m_journal->append((stamp ? stamp() : QString()) + m_name + QLatin1Char('.') +
                              QLatin1String(fn) + QLatin1Char('(') + shown.join(QLatin1Char(',')) +
                              QLatin1Char(')'));
        if (throwing.contains(QLatin1String(fn)))
            throw std::runtime_error(std::string(fn) + " failed");
        return answers.value(QLatin1String(fn));
    }

    QString m_name;
    QStringList *m_journal;
};

// Collects the log lines written while it lives.
class QmlLogCapture
{
public:
    QmlLogCapture() : m_previous(qInstallMessageHandler(&QmlLogCapture::handler)) { lines().clear(); }
    ~QmlLogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : lines())
            if (line.startsWith(prefix))
                out.append(line);
        return out;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        lines().append(text);
    }
    QtMessageHandler m_previous;
};
