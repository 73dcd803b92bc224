#include "outputs/displaycontrol.h"

#include "core/qmltypes.h"

#include <QApplication>
#include <QColorDialog>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <cstdlib>

ZM_QML_TYPE(DisplayControl);

namespace {

struct ScreenResourcesDeleter {
    void operator()(XRRScreenResources *p) const { XRRFreeScreenResources(p); }
};
struct OutputInfoDeleter {
    void operator()(XRROutputInfo *p) const { XRRFreeOutputInfo(p); }
};
struct CrtcInfoDeleter {
    void operator()(XRRCrtcInfo *p) const { XRRFreeCrtcInfo(p); }
};
using ResourcesPtr = std::unique_ptr<XRRScreenResources, ScreenResourcesDeleter>;
using OutputPtr = std::unique_ptr<XRROutputInfo, OutputInfoDeleter>;
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, CrtcInfoDeleter>;

// Devices whose mode this process changed, with the mode each had before the first change:
// RandR keeps no stored mode to go back to, so the one found here stands in for it.
QHash<QString, unsigned long> &changedDisplays()
{
    static QHash<QString, unsigned long> changed;
    return changed;
}

// The output, its CRTC and the CRTC's state for one device name on one display.
struct DeviceState {
    ResourcesPtr res;
    RROutput output = None;
    CrtcPtr crtc;
    RRCrtc crtcId = None;
    QList<DisplayControl::Mode> modes; // the output's modes in the server's order
    DisplayControl::Mode current;
    bool ok = false;
};

DisplayControl::Mode modeOf(const XRRModeInfo &info)
{
    DisplayControl::Mode m;
    m.id = info.id;
    m.width = int(info.width);
    m.height = int(info.height);
    m.refreshHz = DisplayControl::refreshOfTimings(double(info.dotClock), int(info.hTotal),
                                                   int(info.vTotal),
                                                   (info.modeFlags & RR_Interlace) != 0,
                                                   (info.modeFlags & RR_DoubleScan) != 0);
    return m;
}

DeviceState readDevice(Display *display, const QString &gdiName)
{
    DeviceState state;
    if (!display)
        return state;
    QString outputName = gdiName;
    if (outputName.startsWith(QLatin1String(displayDevicePrefix)))
        outputName = outputName.mid(int(sizeof(displayDevicePrefix)) - 1);
    state.res.reset(XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
    if (!state.res)
        return state;
    XRRScreenResources *res = state.res.get();
    for (int i = 0; i < res->noutput; ++i) {
        OutputPtr out(XRRGetOutputInfo(display, res, res->outputs[i]));
        if (!out || QString::fromLocal8Bit(out->name, out->nameLen) != outputName)
            continue;
        if (out->crtc == None)
            return state;
        state.output = res->outputs[i];
        state.crtcId = out->crtc;
        state.crtc.reset(XRRGetCrtcInfo(display, res, out->crtc));
        if (!state.crtc || state.crtc->mode == None)
            return state;
        for (int k = 0; k < out->nmode; ++k) {
            for (int j = 0; j < res->nmode; ++j) {
                if (res->modes[j].id == out->modes[k]) {
                    state.modes.append(modeOf(res->modes[j]));
                    break;
                }
            }
        }
        for (int j = 0; j < res->nmode; ++j) {
            if (res->modes[j].id == state.crtc->mode) {
                state.current = modeOf(res->modes[j]);
                state.ok = true;
            }
        }
        return state;
    }
    return state;
}

Status applyMode(Display *display, DeviceState &state, unsigned long modeId)
{
    XRRCrtcInfo *c = state.crtc.get();
    const Status status =
        XRRSetCrtcConfig(display, state.res.get(), state.crtcId, CurrentTime, c->x, c->y,
                         RRMode(modeId), c->rotation, c->outputs, c->noutput);
    XSync(display, False);
    return status;
}

} // namespace

class DisplayControl::XConnection
{
public:
    explicit XConnection(const QString &name) : m_display(XOpenDisplay(name.toLocal8Bit().constData())) {}
    ~XConnection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;
    Display *get() const { return m_display; }

private:
    Display *m_display;
};

DisplayControl::DisplayControl(QObject *parent) : QObject(parent) {}

DisplayControl::~DisplayControl() = default;

void DisplayControl::useXDisplay(const QString &displayName)
{
    m_displayName = displayName;
    m_connection.reset();
    if (!displayName.isEmpty())
        m_connection = std::make_unique<XConnection>(displayName);
}

Display *DisplayControl::display()
{
    return m_connection ? m_connection->get() : applicationXDisplay();
}

QString DisplayControl::resolve(const QString &deviceName, int x, int y)
{
    Display *d = display();
    // The application's screens describe its own display only.
    const QList<DisplayScreenRecord> screens =
        m_connection ? QList<DisplayScreenRecord>() : applicationScreenRecords();
    return resolveGdiDisplayName(deviceName, x, y, screens, [d] { return listDisplayDevices(d); });
}

int DisplayControl::refreshOfTimings(double dotClockHz, int hTotal, int vTotal, bool interlaced,
                                     bool doubleScan)
{
    if (dotClockHz <= 0 || hTotal <= 0 || vTotal <= 0)
        return 0;
    double lines = double(vTotal);
    if (doubleScan)
        lines *= 2;
    if (interlaced)
        lines /= 2;
    return int(std::lround(dotClockHz / (double(hTotal) * lines)));
}

int DisplayControl::chooseRefreshMode(const QList<Mode> &modes, int width, int height, int fps,
                                      int *score)
{
    int best = -1;
    int bestScore = 0;
    if (fps <= 0)
        return -1;
    for (int i = 0; i < modes.size(); ++i) {
        const Mode &m = modes[i];
        const int f = m.refreshHz;
        if (m.width != width || m.height != height || f <= 0)
            continue;
        int s = 0;
        if (f != fps) {
            const int k = (f + fps / 2) / fps;
            if (k >= 2 && std::abs(f - k * fps) <= 1)
                s = 10 + k;
            else
                s = 1000 + std::abs(f - fps);
        }
        if (best < 0 || s < bestScore) {
            best = i;
            bestScore = s;
        }
    }
    if (score)
        *score = bestScore;
    return best;
}

bool DisplayControl::isChanged(const QString &gdiName)
{
    return changedDisplays().contains(gdiName);
}

int DisplayControl::currentRefresh(const QString &deviceName, int x, int y)
{
    const QString dev = resolve(deviceName, x, y);
    if (dev.isEmpty())
        return 0;
    const DeviceState state = readDevice(display(), dev);
    return state.ok ? state.current.refreshHz : 0;
}

int DisplayControl::currentRefresh(const QString &deviceName, int x)
{
    return currentRefresh(deviceName, x, displayPositionMarker);
}

int DisplayControl::currentRefresh(const QString &deviceName)
{
    return currentRefresh(deviceName, displayPositionMarker, displayPositionMarker);
}

int DisplayControl::setRefreshForFps(const QString &deviceName, int fps, int x, int y)
{
    if (fps <= 0)
        return 0;
    const QString dev = resolve(deviceName, x, y);
    if (dev.isEmpty()) {
        qWarning() << "[display] resolveGdiName FAIL:" << deviceName;
        return 0;
    }
    Display *d = display();
    DeviceState state = readDevice(d, dev);
    if (!state.ok) {
        qWarning() << "[display] EnumDisplaySettings FAIL:" << dev;
        return 0;
    }
    const Mode cur = state.current;
    const int chosenIndex = chooseRefreshMode(state.modes, cur.width, cur.height, fps);
    if (chosenIndex < 0) {
        qWarning() << "[display]" << deviceName << dev << "no mode" << cur.width << "x"
                   << cur.height << "for fps" << fps;
        return 0;
    }
    const Mode chosen = state.modes[chosenIndex];
    if (chosen.refreshHz == cur.refreshHz) {
        qInfo() << "[display]" << deviceName << dev << "refresh already" << chosen.refreshHz
                << "Hz (fps" << fps << ")";
        return chosen.refreshHz;
    }
    QElapsedTimer timer;
    timer.start();
    const Status status = applyMode(d, state, chosen.id);
    const qint64 ms = timer.elapsed();
    const bool ok = status == RRSetConfigSuccess;
    if (ok && !changedDisplays().contains(dev))
        changedDisplays().insert(dev, cur.id);
    int actual = chosen.refreshHz;
    const DeviceState after = readDevice(d, dev);
    if (after.ok)
        actual = after.current.refreshHz;
    {
        QDebug line = qInfo();
        line << "[display]" << deviceName << dev << "refresh" << cur.refreshHz << "->"
             << chosen.refreshHz << "Hz (fps" << fps << ")" << (ok ? "OK" : "FAIL") << int(status)
             << ms << "ms";
        if (actual != chosen.refreshHz)
            line << QStringLiteral("· ACTUALLY %1 Hz").arg(actual);
    }
    if (ok && actual != chosen.refreshHz)
        qWarning() << "[display]" << deviceName << "asked for" << chosen.refreshHz
                   << "Hz, driver set" << actual << "Hz";
    return ok ? actual : 0;
}

int DisplayControl::setRefreshForFps(const QString &deviceName, int fps, int x)
{
    return setRefreshForFps(deviceName, fps, x, displayPositionMarker);
}

int DisplayControl::setRefreshForFps(const QString &deviceName, int fps)
{
    return setRefreshForFps(deviceName, fps, displayPositionMarker, displayPositionMarker);
}

void DisplayControl::restore(const QString &deviceName, int x, int y)
{
    const QString dev = resolve(deviceName, x, y);
    if (dev.isEmpty() || !changedDisplays().contains(dev))
        return;
    Display *d = display();
    DeviceState state = readDevice(d, dev);
    QElapsedTimer timer;
    timer.start();
    Status status = RRSetConfigFailed;
    if (state.crtc)
        status = applyMode(d, state, changedDisplays().value(dev));
    const qint64 ms = timer.elapsed();
    const bool ok = status == RRSetConfigSuccess;
    if (ok)
        changedDisplays().remove(dev);
    qInfo() << "[display]" << deviceName << dev << "restore" << (ok ? "OK" : "FAIL") << int(status)
            << ms << "ms";
}

void DisplayControl::restore(const QString &deviceName, int x)
{
    restore(deviceName, x, displayPositionMarker);
}

void DisplayControl::restore(const QString &deviceName)
{
    restore(deviceName, displayPositionMarker, displayPositionMarker);
}

QString DisplayControl::pickColor(const QString &initial)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning() << "[display] the colour dialog needs the widget application";
        return {};
    }
    static bool customColoursSet = false;
    if (!customColoursSet) {
        // The process's custom colours start black and are kept from one dialog to the next.
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            QColorDialog::setCustomColor(i, QColor(Qt::black));
        customColoursSet = true;
    }
    const QColor start(initial.isEmpty() ? QStringLiteral("#808080") : initial);
    QColorDialog dialog(start.isValid() ? start : QColor(Qt::black));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    const QWindowList tops = QGuiApplication::topLevelWindows();
    if (!tops.isEmpty()) {
        dialog.winId();
        if (QWindow *w = dialog.windowHandle(); w && tops.front() != w)
            w->setTransientParent(tops.front());
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedColor().name(QColor::HexRgb).toLower();
}
