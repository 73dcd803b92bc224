#include "outputs/displaycontrol.h"
#include "tests/outputs/testapplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>

#include <memory>

namespace {

QApplication *widgetApplication()
{
    return outputsTestApplication();
}

using Mode = DisplayControl::Mode;

struct ChoiceCase {
    const char *what;
    QList<Mode> modes;
    int fps;
    int expectedIndex;
    int expectedScore;
};

TEST(DisplayRefreshChoice, ScoresExactThenMultiplesThenNearest)
{
    auto at = [](int hz) { return Mode{0, 1920, 1080, hz}; };
    const ChoiceCase cases[] = {
        {"25 fps prefers 50 Hz to 100", {at(60), at(100), at(50)}, 25, 2, 12},
        {"30 fps: 59 and 60 score alike, first wins", {at(59), at(60)}, 30, 0, 12},
        {"30 fps: the other order", {at(60), at(59)}, 30, 0, 12},
        {"24 fps takes 120 over 60", {at(60), at(120)}, 24, 1, 15},
        {"60 fps with only 59 is the nearest", {at(59)}, 60, 0, 1001},
        {"exact beats a multiple", {at(100), at(50)}, 50, 1, 0},
        {"other resolutions do not count", {{0, 1280, 720, 50}, at(60)}, 25, 1, 1035},
        {"zero rates do not count", {at(0)}, 30, -1, 0},
        {"no mode at the resolution", {{0, 1280, 720, 60}}, 60, -1, 0},
        {"fps 0 chooses nothing", {at(60)}, 0, -1, 0},
    };
    for (const ChoiceCase &c : cases) {
        int score = -7;
        EXPECT_EQ(DisplayControl::chooseRefreshMode(c.modes, 1920, 1080, c.fps, &score),
                  c.expectedIndex)
            << c.what;
        if (c.expectedIndex >= 0) {
            EXPECT_EQ(score, c.expectedScore) << c.what;
        }
    }
}

TEST(DisplayRefreshChoice, RefreshFromModeTimings)
{
    EXPECT_EQ(DisplayControl::refreshOfTimings(148.5e6, 2200, 1125, false, false), 60);
    EXPECT_EQ(DisplayControl::refreshOfTimings(25.175e6, 800, 525, false, false), 60); // 59.94
    EXPECT_EQ(DisplayControl::refreshOfTimings(74.25e6, 2200, 1125, true, false), 60);
    EXPECT_EQ(DisplayControl::refreshOfTimings(25.2e6, 800, 525, false, true), 30);
    EXPECT_EQ(DisplayControl::refreshOfTimings(0, 800, 525, false, false), 0);
    EXPECT_EQ(DisplayControl::refreshOfTimings(25e6, 0, 525, false, false), 0);
}

// An Xorg server with the dummy video driver on a free display: RandR outputs whose modes can
// really be switched, which Xvfb does not offer.
class DummyXorg
{
public:
    bool start(QString *why)
    {
        if (!m_dir.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        for (int n = 71; n < 120; ++n) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                m_name = QStringLiteral(":%1").arg(n);
                break;
            }
        }
        if (m_name.isEmpty()) {
            *why = QStringLiteral("no free display number");
            return false;
        }
        const QString conf = m_dir.filePath("xorg.conf");
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(R"(Section "Device"
  Identifier "dev"
  Driver "dummy"
  VideoRam 16384
EndSection
Section "Monitor"
  Identifier "mon"
  HorizSync 5.0 - 200.0
  VertRefresh 20.0 - 200.0
  Modeline "640x480_60" 25.20 640 656 752 800 480 490 492 525
  Modeline "640x480_50" 21.00 640 656 752 800 480 490 492 525
  Modeline "640x480_100" 42.00 640 656 752 800 480 490 492 525
EndSection
Section "Screen"
  Identifier "screen"
  Device "dev"
  Monitor "mon"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "640x480_60" "640x480_50" "640x480_100"
    Virtual 1280 1024
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
)");
        f.close();
        m_process.setProgram(QStringLiteral("Xorg"));
        m_process.setArguments({m_name, "-config", conf, "-noreset", "-nolisten", "tcp",
                                "-logfile", m_dir.filePath("xorg.log"), "-novtswitch",
                                "-sharevts"});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            *why = QStringLiteral("Xorg could not be started: ") + m_process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            if (m_process.state() != QProcess::Running) {
                *why = QStringLiteral("Xorg with the dummy driver exited (not permitted as this "
                                      "user?): ") +
                       QString::fromLocal8Bit(m_process.readAll().right(400));
                return false;
            }
            if (Display *d = XOpenDisplay(m_name.toLocal8Bit().constData())) {
                XCloseDisplay(d);
                return true;
            }
            m_process.waitForFinished(50); // doubles as the wait between connection attempts
        }
        *why = QStringLiteral("Xorg did not accept connections within 15 s");
        return false;
    }
    ~DummyXorg()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    QString name() const { return m_name; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_name;
};

class DisplayRefreshOnDummyXorg : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        widgetApplication();
        s_xorg = std::make_unique<DummyXorg>();
        if (!s_xorg->start(&s_why))
            s_xorg.reset();
    }
    static void TearDownTestSuite() { s_xorg.reset(); }
    void SetUp() override
    {
        if (!s_xorg)
            GTEST_SKIP() << s_why.toStdString();
        m_control.useXDisplay(s_xorg->name());
    }

    static std::unique_ptr<DummyXorg> s_xorg;
    static QString s_why;
    DisplayControl m_control;
};
std::unique_ptr<DummyXorg> DisplayRefreshOnDummyXorg::s_xorg;
QString DisplayRefreshOnDummyXorg::s_why;

TEST_F(DisplayRefreshOnDummyXorg, SwitchesForTheShowRateAndRestores)
{
    const QString out = QStringLiteral("DUMMY0");
    ASSERT_EQ(m_control.currentRefresh(out), 60);
    {
        LogCapture log;
        m_control.restore(out); // never changed: nothing at all
        EXPECT_TRUE(LogCapture::lines().isEmpty());
    }
    {
        LogCapture log;
        EXPECT_EQ(m_control.setRefreshForFps(out, 25), 50);
        EXPECT_TRUE(LogCapture::has("refresh 60 -> 50 Hz (fps 25 ) OK 0")) << LogCapture::lines().join('\n').toStdString();
    }
    EXPECT_EQ(m_control.currentRefresh(out), 50);
    EXPECT_TRUE(DisplayControl::isChanged(out));
    {
        LogCapture log;
        EXPECT_EQ(m_control.setRefreshForFps(out, 25), 50);
        EXPECT_TRUE(LogCapture::has("refresh already 50 Hz (fps 25 )"));
    }
    EXPECT_EQ(m_control.setRefreshForFps(out, 100), 100);
    EXPECT_EQ(m_control.currentRefresh(out), 100);
    {
        LogCapture log;
        m_control.restore(out);
        EXPECT_TRUE(LogCapture::has("restore OK 0"));
    }
    // Back to the mode found before the first change, not the one before the last.
    EXPECT_EQ(m_control.currentRefresh(out), 60);
    EXPECT_FALSE(DisplayControl::isChanged(out));
}

TEST_F(DisplayRefreshOnDummyXorg, RefusesWhatItCannotResolve)
{
    LogCapture log;
    EXPECT_EQ(m_control.setRefreshForFps("DUMMY0", 0), 0);
    EXPECT_TRUE(LogCapture::lines().isEmpty());
    EXPECT_EQ(m_control.setRefreshForFps("No Such Monitor", 25), 0);
    EXPECT_TRUE(LogCapture::has("[display] resolveGdiName FAIL: \"No Such Monitor\""));
    // An output that is not attached to the desktop.
    EXPECT_EQ(m_control.currentRefresh("DUMMY1"), 0);
    EXPECT_EQ(m_control.currentRefresh("DUMMY0", 0, 0), 60);
    EXPECT_EQ(m_control.currentRefresh("\\\\.\\DUMMY0"), 60);
}

TEST(DisplayColourDialog, StartsGreyAndCancelGivesEmpty)
{
    QApplication *app = widgetApplication();
    if (!app)
        GTEST_SKIP() << "another test made a GUI application without widgets";
    DisplayControl control;
    QColor seen;
    QTimer poll;
    bool accept = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = dialog->currentColor();
        if (accept) {
            dialog->setCurrentColor(QColor(0x12, 0xAB, 0x34));
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    poll.start(5);
    EXPECT_EQ(control.pickColor(QString()), QString());
    EXPECT_EQ(seen, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(QColorDialog::customColor(0), QColor(Qt::black));
    accept = true;
    EXPECT_EQ(control.pickColor("#FF0000"), "#12ab34");
    EXPECT_EQ(seen, QColor(Qt::red));
}

} // namespace

namespace {

TEST(DisplayOnApplicationScreen, ScreenNameResolvesAndAFixedModeIsLeftAlone)
{
    QApplication *app = widgetApplication();
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb") ||
        !QGuiApplication::primaryScreen())
        GTEST_SKIP() << "needs the application on an X server";
    const QString screen = QGuiApplication::primaryScreen()->name();
    const QString device = resolveGdiDisplayName(screen);
    ASSERT_FALSE(device.isEmpty()) << screen.toStdString();
    EXPECT_EQ(resolveGdiDisplayName(QString()), QString());
    EXPECT_EQ(resolveGdiDisplayName(QString(), 0, 0), device); // by position alone
    // Xvfb's one mode has no timings, so no rate can be chosen for it.
    DisplayControl control;
    if (control.currentRefresh(screen) == 0) {
        LogCapture log;
        EXPECT_EQ(control.setRefreshForFps(screen, 25), 0);
        EXPECT_TRUE(LogCapture::has("no mode")) << LogCapture::lines().join('\n').toStdString();
        EXPECT_FALSE(DisplayControl::isChanged(device));
    }
}

} // namespace
