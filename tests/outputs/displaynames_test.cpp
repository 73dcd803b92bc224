#include "outputs/displaydeviceinfo.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

namespace {

class LogCapture
{
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handler)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        lines().append(text);
    }
    QtMessageHandler m_previous;
};

const QList<DisplayDeviceInfo> twinDevices = {
    {"HDMI-1", "BenQ GW2480", 0, 0, true},
    {"HDMI-2", "BenQ GW2480", 1920, 0, true},
    {"DP-1", "Projector Left", 3840, 0, true},
    {"DP-2", "Projector Right", 5760, 0, true},
    {"DP-3", "", 7680, 0, false},
};

struct MatchCase {
    const char *what;
    QString name;
    bool usePosition;
    int x, y;
    QString expected;
    const char *warning; // part of the expected warning, or null for none
};

TEST(DisplayNames, MatchRulesOverFakeDevices)
{
    const MatchCase cases[] = {
        {"device name used directly", "\\\\.\\DISPLAY3", false, 0, 0, "\\\\.\\DISPLAY3", nullptr},
        {"position picks one of two twins", "BenQ GW2480", true, 1920, 0, "HDMI-2", nullptr},
        {"position wins over the name", "Projector Left", true, 0, 0, "HDMI-1", nullptr},
        {"unknown position falls back to the name", "Projector Left", true, 42, 42, "DP-1", nullptr},
        {"twins without position are ambiguous", "benq gw2480", false, 0, 0, "", "AMBIGUOUS ( 2 matches):"},
        {"exact name ignoring case", "PROJECTOR RIGHT", false, 0, 0, "DP-2", nullptr},
        {"output name counts as exact", "dp-3", false, 0, 0, "DP-3", nullptr},
        {"part of one description", "Right", false, 0, 0, "DP-2", nullptr},
        {"containing one description", "Main Projector Left (ceiling)", false, 0, 0, "DP-1", nullptr},
        {"part of two descriptions", "Projector", false, 0, 0, "", "fuzzy monitor name is ambiguous ( 2 matches):"},
        {"no match at all", "Sony", false, 0, 0, "", nullptr},
        {"empty name without position", "", false, 0, 0, "", nullptr},
        {"empty name with position", "", true, 3840, 0, "DP-1", nullptr},
        {"a device without position is never matched by position", "", true, 7680, 0, "", nullptr},
    };
    for (const MatchCase &c : cases) {
        LogCapture log;
        EXPECT_EQ(matchDisplayDevice(twinDevices, c.name, c.usePosition, c.x, c.y), c.expected)
            << c.what;
        if (c.warning) {
            ASSERT_EQ(LogCapture::lines().size(), 1) << c.what;
            EXPECT_TRUE(LogCapture::lines().front().contains(QLatin1String(c.warning)))
                << c.what << ": " << LogCapture::lines().front().toStdString();
        } else {
            EXPECT_TRUE(LogCapture::lines().isEmpty()) << c.what;
        }
    }
}

TEST(DisplayNames, ResolveUsesTheScreenPositionAndListsDevicesOnlyWhenNeeded)
{
    int listed = 0;
    auto lister = [&] {
        ++listed;
        return twinDevices;
    };
    const QList<DisplayScreenRecord> screens = {{"HDMI-1", 0, 0}, {"HDMI-2", 1920, 0}};

    EXPECT_EQ(resolveGdiDisplayName("\\\\.\\DISPLAY1", displayPositionMarker,
                                    displayPositionMarker, screens, lister),
              "\\\\.\\DISPLAY1");
    EXPECT_EQ(resolveGdiDisplayName("", displayPositionMarker, 5, screens, lister), "");
    EXPECT_EQ(listed, 0);

    // The screen named like the device gives its corner; the device at that corner wins.
    EXPECT_EQ(resolveGdiDisplayName("hdmi-2", displayPositionMarker, displayPositionMarker,
                                    screens, lister),
              "HDMI-2");
    // Given coordinates are used as they are.
    EXPECT_EQ(resolveGdiDisplayName("BenQ GW2480", 1920, 0, screens, lister), "HDMI-2");
    // Only x given: not a position; the twins stay ambiguous.
    LogCapture log;
    EXPECT_EQ(resolveGdiDisplayName("BenQ GW2480", 1920, displayPositionMarker, screens, lister),
              "");
    EXPECT_EQ(LogCapture::lines().size(), 1);
    // Two screens of the same name give no position either.
    const QList<DisplayScreenRecord> twins = {{"Wall", 0, 0}, {"wall", 1920, 0}};
    EXPECT_EQ(resolveGdiDisplayName("Projector Left", displayPositionMarker,
                                    displayPositionMarker, twins, lister),
              "DP-1");
    EXPECT_GT(listed, 0);
}

QByteArray edidWith(const QByteArray &name, int descriptor)
{
    QByteArray edid(128, '\0');
    const char header[8] = {0, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0};
    edid.replace(0, 8, QByteArray(header, 8));
    // Descriptor 0 is a timing here (non-zero pixel clock); the name goes into another one.
    edid[54] = 0x01;
    edid[55] = 0x1d;
    const int offset = 54 + 18 * descriptor;
    edid[offset + 3] = char(0xFC);
    QByteArray text = name.left(13);
    if (text.size() < 13)
        text += '\n';
    while (text.size() < 13)
        text += ' ';
    edid.replace(offset + 5, 13, text);
    return edid;
}

TEST(DisplayNames, EdidMonitorNameDescriptor)
{
    EXPECT_EQ(edidMonitorName(edidWith("DELL U2415", 1)), "DELL U2415");
    EXPECT_EQ(edidMonitorName(edidWith("ABCDEFGHIJKLMNOP", 3)), "ABCDEFGHIJKLM");
    EXPECT_EQ(edidMonitorName(QByteArray(128, '\0').replace(54, 1, "\x01")), "");
    EXPECT_EQ(edidMonitorName(QByteArray(40, '\0')), "");
    EXPECT_EQ(edidMonitorName(edidWith("Short", 2).left(100)), "");
}

} // namespace
