#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"
#include "outputs/displaydeviceinfo.h"

#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QSet>

namespace
{

DisplayDeviceInfo adapter(const char *device, const char *monitor, int x, int y, bool positioned)
{
    DisplayDeviceInfo info;
    info.gdiName = QString::fromUtf8(device);
    info.monitorName = QString::fromUtf8(monitor);
    info.x = x;
    info.y = y;
    info.hasPosition = positioned;
    return info;
}

} // namespace

// How a monitor named by the interface, with or without its desktop corner, picks its display
// device: fixed device lists first, then every screen of this machine.
int zmRunDispTest()
{
    int failures = 0;
    const ClaimPrinter claim("[disptest]   ok: %s", "[disptest] FAIL: %s", failures);
    const auto expect = [&](const QString &got, const char *want, const char *sentence) {
        claim.failOnly(got == QString::fromUtf8(want), QString::fromUtf8(sentence));
    };

    const QList<DisplayDeviceInfo> listA = {
        adapter("\\\\.\\DISPLAY1", "Delta PROJECTOR", 0, 0, true),
        adapter("\\\\.\\DISPLAY2", "Delta PROJECTOR", 1920, 0, true),
    };
    const QList<DisplayDeviceInfo> listB = {
        adapter("\\\\.\\DISPLAY1", "Generic PnP Monitor", 0, 0, true),
        adapter("\\\\.\\DISPLAY2", "Generic PnP Monitor", 2560, 0, true),
        adapter("\\\\.\\DISPLAY3", "Generic PnP Monitor", -1920, 0, true),
    };
    const QList<DisplayDeviceInfo> listC = {
        adapter("\\\\.\\DISPLAY1", "DELL U2913WM", 0, 0, true),
        adapter("\\\\.\\DISPLAY2", "Mstar Demo", 2560, 0, true),
    };
    const QList<DisplayDeviceInfo> listD = {
        adapter("\\\\.\\DISPLAY1", "Delta PROJECTOR", 0, 0, false),
        adapter("\\\\.\\DISPLAY2", "Delta PROJECTOR", 0, 0, true),
    };

    expect(matchDisplayDevice(listA, "Delta PROJECTOR", true, 1920, 0), "\\\\.\\DISPLAY2",
           "two identical projectors: the coordinates pick the SECOND");
    expect(matchDisplayDevice(listA, "Delta PROJECTOR", true, 0, 0), "\\\\.\\DISPLAY1",
           "two identical projectors: the coordinates pick the FIRST");
    expect(matchDisplayDevice(listA, "Delta PROJECTOR", false, 0, 0), "",
           "two identical ones with no coordinates -> refused, not guessed");
    expect(matchDisplayDevice(listB, "Generic PnP Monitor", true, -1920, 0), "\\\\.\\DISPLAY3",
           "three Generic PnP: the coordinates pick the right one (negative ones too)");
    expect(matchDisplayDevice(listC, "Mstar Demo", false, 0, 0), "\\\\.\\DISPLAY2",
           "a unique name resolves even WITHOUT coordinates");
    expect(matchDisplayDevice(listC, "DELL", false, 0, 0), "\\\\.\\DISPLAY1",
           "a fuzzy name resolves while it stays unambiguous");
    expect(matchDisplayDevice(listC, "DELL U2913WM", true, 2560, 0), "\\\\.\\DISPLAY2",
           "coordinates win over the name");
    expect(matchDisplayDevice(listC, "NO SUCH MONITOR", false, 0, 0), "", "an unknown name -> empty");
    expect(matchDisplayDevice(listC, "\\\\.\\DISPLAY7", false, 0, 0), "\\\\.\\DISPLAY7",
           "a ready GDI name passes through as is (older Qt)");
    expect(matchDisplayDevice(listD, "Delta PROJECTOR", true, 0, 0), "\\\\.\\DISPLAY2",
           "L77: an adapter whose position could not be read does not pass for the screen at 0,0");

    const QList<DisplayDeviceInfo> devices = listDisplayDevices();
    for (const DisplayDeviceInfo &d : devices) {
        qInfo("[disptest]   adapter %s  DeviceString='%s'  @%d,%d", qUtf8Printable(d.gdiName),
              qUtf8Printable(d.monitorName), d.x, d.y);
    }

    const QList<QScreen *> screens = QGuiApplication::screens();
    QStringList resolved;
    for (const QScreen *screen : screens) {
        const QPoint corner = screen->geometry().topLeft();
        const QString name = resolveGdiDisplayName(screen->name(), corner.x(), corner.y());
        qInfo("[disptest]   screen '%s' @%d,%d -> %s", qUtf8Printable(screen->name()), corner.x(),
              corner.y(), name.isEmpty() ? "(DID NOT RESOLVE)" : qUtf8Printable(name));
        if (!name.isEmpty())
            resolved.append(name);
    }
    claim.failOnly(resolved.size() == screens.size(), "every screen on this machine resolved");
    claim.failOnly(QSet<QString>(resolved.begin(), resolved.end()).size() == resolved.size(),
                   "the resolves are PAIRWISE DISTINCT (no adapter went to two screens)");

    qInfo("[disptest] DISPTEST: adapters=%d screens=%d %s (%d failures)", int(devices.size()),
          int(screens.size()), verdictWord(failures), failures);
    return verdictExitCode(failures);
}

ZM_SELF_TEST(zmRunDispTest);
