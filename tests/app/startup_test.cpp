#include "app/startup.h"
#include "diagnostics/selftest.h"
#include "programcopy.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool windowVisible(const QString &title)
{
    QProcess p;
    p.start("xdotool", {"search", "--onlyvisible", "--name", title});
    p.waitForFinished(5000);
    return p.exitCode() == 0 && !p.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

TEST(Startup, EveryDispatcherOptionMakesASelfTestRun)
{
    for (const QString &option : selfTestDispatchOrder())
        EXPECT_TRUE(selfTestOptions().contains(option)) << option.toStdString();
    EXPECT_EQ(selfTestOptions().size(), 89);
    EXPECT_EQ(QSet<QString>(selfTestOptions().begin(), selfTestOptions().end()).size(), 89);
}

// The interactive run: logs its start, loads and reveals the main window, answers a second
// launch, and tears down with a trace when it is asked to quit.
TEST(Startup, InteractiveRunSecondLaunchAndTeardown)
{
    ProgramCopy prog;
    ASSERT_TRUE(prog.ok());
    QProcess first;
    prog.start(first, {});
    ASSERT_TRUE(ProgramCopy::waitFor([&] {
        return prog.newestLog().contains("[boot] QML loaded (Main.qml + Component.onCompleted)");
    })) << qPrintable(prog.newestLog());
    const QString log = prog.newestLog();
    const qsizetype splash = log.indexOf("[boot] splash shown: ");
    const qsizetype ready = log.indexOf("[boot] engine ready: ");
    const qsizetype loaded = log.indexOf("[boot] QML loaded (Main.qml + Component.onCompleted): ");
    EXPECT_TRUE(splash > 0 && splash < ready && ready < loaded);
    EXPECT_TRUE(log.contains(QRegularExpression(
        R"(^\d\d:\d\d:\d\d \[INFO\] \[log\] this run's log: zomo-0001_[0-9_-]+\.log \(1 run logs kept in this folder, 0 oldest removed\)$)",
        QRegularExpression::MultilineOption)))
        << qPrintable(log);
    EXPECT_TRUE(log.contains("[crash] crash dump armed -> " + prog.logFolder() + "/zomo-crash-*.dmp"));
    EXPECT_TRUE(ProgramCopy::waitFor([] { return windowVisible("ZOMO 1.0.54"); }));

    EXPECT_EQ(prog.run({}), 0);
    const QString second = prog.newestLog();
    EXPECT_TRUE(second.contains("[single] ZOMO is already running in this session \u2014 "
                                "bringing it to front and exiting"));
    EXPECT_FALSE(second.contains("[boot] splash shown"));
    // The running instance answers the request on its next poll: the show network logic of its
    // window brings the interface to the front.
    EXPECT_TRUE(ProgramCopy::waitFor([&] {
        return prog.logs().first().contains(
            "[net] interface brought to the front - ZOMO was started again on this machine");
    })) << qPrintable(prog.logs().first());
    EXPECT_FALSE(prog.logs().first().contains("netUiRescue was not found"));

    ::kill(first.processId(), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    if (first.exitStatus() != QProcess::NormalExit) {
        // The crash report names the thread and the stack.
        const QDir log(prog.logFolder());
        for (const QString &name : log.entryList({"zomo-crash-*.txt"}))
            ADD_FAILURE() << name.toStdString() << ":\n"
                          << readFile(log.filePath(name)).right(6000).toStdString();
    }
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const QString firstLog = prog.logs().first();
    EXPECT_TRUE(firstLog.contains("[shutdown] event loop is leaving (aboutToQuit) - audio hushed"));
    EXPECT_TRUE(firstLog.contains("[shutdown] exec() returned 0 - tearing down the QML engine and the engines behind it"));
    // The main window's pump started the compositor and its lifecycle the audio engine; each
    // stop path traces itself in order (the two services go down in either order).
    const QStringList trace =
        readFile(prog.logFolder() + "/shutdown-trace.txt").split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(trace.isEmpty());
    EXPECT_EQ(trace.first(), "exec() returned - tearing down");
    const auto linesOf = [&](const QString &prefix) {
        QStringList lines;
        for (const QString &line : trace)
            if (line.startsWith(prefix))
                lines << line;
        return lines;
    };
    EXPECT_EQ(linesOf("compositor: "),
              QStringList({"compositor: stopping render thread", "compositor: render thread stopped"}));
    EXPECT_EQ(linesOf("audio"),
              QStringList({"audio: shutdown() entered", "audio capture: stopping input thread",
                           "audio capture: input thread stopped", "audio: stopping render thread",
                           "audio: render thread stopped"}));
    EXPECT_EQ(trace.size(), 8);
}

TEST(Startup, SelfTestRunNeitherTakesTheLockNorShowsTheSplash)
{
    ProgramCopy prog;
    ASSERT_TRUE(prog.ok());
    EXPECT_EQ(prog.run({"--posetest"}), 1);
    const QString log = prog.newestLog();
    EXPECT_FALSE(log.contains("[single]"));
    EXPECT_FALSE(log.contains("[boot] splash shown"));
    EXPECT_TRUE(log.contains("RED"));
}

TEST(Startup, NextStartReportsThePreviousCrash)
{
    ProgramCopy prog;
    ASSERT_TRUE(prog.ok());
    // The probe fires right after the handlers are armed, before any run is chosen.
    EXPECT_NE(prog.run({"--crashprobe", "abort", "--posetest"}), 1);
    EXPECT_EQ(prog.run({"--posetest"}), 1);
    const QString log = prog.newestLog();
    const QRegularExpression line(
        R"(\[WARN\] \[crash\] the previous run CRASHED - zomo-crash-\d{8}-\d{6}-\d{3}\.txt: ZOMO 1\.0\.54 crashed \d{4}-\d\d-\d\d \d\d:\d\d:\d\d code 0xE0000AB0 at \S+\+0x[0-9A-F]+ \(thread \d+\) dump written)");
    EXPECT_TRUE(log.contains(line)) << qPrintable(log);
}

TEST(Startup, CrashProbeAsTheLastArgumentIsIgnored)
{
    ProgramCopy prog;
    ASSERT_TRUE(prog.ok());
    EXPECT_EQ(prog.run({"--posetest", "--crashprobe"}), 1);
    EXPECT_TRUE(QDir(prog.logFolder()).entryList({"zomo-crash-*"}).isEmpty());
}

TEST(Startup, WinSpyLogsMainWindowStateOnlyWhenSwitchedOn)
{
    for (const char *off : {"0", "word", ""}) {
        ProgramCopy prog;
        ASSERT_TRUE(prog.ok());
        prog.setEnv("ZOMO_WINSPY", off);
        EXPECT_EQ(prog.run({"--posetest"}), 1);
        EXPECT_FALSE(prog.newestLog().contains("[winspy]")) << off;
    }

    ProgramCopy prog;
    ASSERT_TRUE(prog.ok());
    prog.setEnv("ZOMO_WINSPY", "1");
    QProcess p;
    prog.start(p, {});
    // The reveal maps the main window: the spy reports it with the window's state, maximized
    // as every start leaves it.
    EXPECT_TRUE(ProgramCopy::waitFor([&] {
        return prog.newestLog().contains(QRegularExpression(
            R"(\[winspy\] WM_SHOWWINDOW show=1 reason=0 \| zoomed=1 showCmd=3 rect=-?\d+,-?\d+ \d+x\d+)"));
    })) << qPrintable(prog.newestLog());
    EXPECT_TRUE(prog.newestLog().contains("[winspy] ZOMO_WINSPY=1 - logging main-window state messages"));
    ::kill(p.processId(), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(20000));
}
