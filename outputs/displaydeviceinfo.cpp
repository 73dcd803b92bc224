#include "outputs/displaydeviceinfo.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace {

struct XFreeDeleter {
    void operator()(void *p) const { XFree(p); }
};
struct ScreenResourcesDeleter {
    void operator()(XRRScreenResources *p) const { XRRFreeScreenResources(p); }
};
struct OutputInfoDeleter {
    void operator()(XRROutputInfo *p) const { XRRFreeOutputInfo(p); }
};
struct CrtcInfoDeleter {
    void operator()(XRRCrtcInfo *p) const { XRRFreeCrtcInfo(p); }
};

bool startsWithDevicePrefix(const QString &name)
{
    return name.startsWith(QLatin1String(displayDevicePrefix), Qt::CaseSensitive);
}

QByteArray readEdid(Display *display, RROutput output)
{
    const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None)
        return {};
    unsigned char *data = nullptr;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType,
                             &type, &format, &count, &remaining, &data) != Success)
        return {};
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (!data || format != 8 || type != XA_INTEGER)
        return {};
    return QByteArray(reinterpret_cast<const char *>(data), int(count));
}

} // namespace

QString edidMonitorName(const QByteArray &edid)
{
    // Four 18-byte descriptors follow the base block's timing data; a display descriptor starts
    // with three zero bytes and its tag.
    for (int offset = 54; offset + 18 <= qMin<int>(edid.size(), 126); offset += 18) {
        const auto *d = reinterpret_cast<const unsigned char *>(edid.constData() + offset);
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC)
            continue;
        QByteArray text(reinterpret_cast<const char *>(d + 5), 13);
        const int end = text.indexOf('\n');
        if (end >= 0)
            text.truncate(end);
        return QString::fromLatin1(text).trimmed();
    }
    return {};
}

Display *applicationXDisplay()
{
    if (!qGuiApp)
        return nullptr;
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return x11->display();
    return nullptr;
}

QList<DisplayDeviceInfo> listDisplayDevices(Display *display)
{
    QList<DisplayDeviceInfo> devices;
    if (!display)
        return devices;
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return devices;
    std::unique_ptr<XRRScreenResources, ScreenResourcesDeleter> res(
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
    if (!res)
        return devices;
    for (int i = 0; i < res->noutput; ++i) {
        std::unique_ptr<XRROutputInfo, OutputInfoDeleter> out(
            XRRGetOutputInfo(display, res.get(), res->outputs[i]));
        // An output without a CRTC shows no part of the desktop.
        if (!out || out->crtc == None)
            continue;
        DisplayDeviceInfo info;
        info.gdiName = QString::fromLocal8Bit(out->name, out->nameLen);
        info.monitorName = edidMonitorName(readEdid(display, res->outputs[i]));
        std::unique_ptr<XRRCrtcInfo, CrtcInfoDeleter> crtc(
            XRRGetCrtcInfo(display, res.get(), out->crtc));
        if (crtc && crtc->mode != None) {
            info.x = crtc->x;
            info.y = crtc->y;
            info.hasPosition = true;
        }
        devices.append(info);
    }
    return devices;
}

QList<DisplayDeviceInfo> listDisplayDevices()
{
    return listDisplayDevices(applicationXDisplay());
}

QList<DisplayScreenRecord> applicationScreenRecords()
{
    QList<DisplayScreenRecord> screens;
    if (!qGuiApp)
        return screens;
    for (QScreen *screen : QGuiApplication::screens()) {
        // The platform's own geometry is in device pixels, the grid RandR positions use.
        const QRect g = screen->handle() ? screen->handle()->geometry() : screen->geometry();
        screens.append({screen->name(), g.x(), g.y()});
    }
    return screens;
}

QString matchDisplayDevice(const QList<DisplayDeviceInfo> &devices, const QString &name,
                           bool usePosition, int x, int y)
{
    if (startsWithDevicePrefix(name))
        return name;
    if (usePosition) {
        for (const DisplayDeviceInfo &d : devices) {
            if (d.hasPosition && d.x == x && d.y == y)
                return d.gdiName;
        }
    }
    if (name.isEmpty())
        return {};
    // The output's own name is what Qt calls the screen on X11, so it counts as an exact match
    // beside the monitor's EDID name.
    QList<const DisplayDeviceInfo *> exact;
    for (const DisplayDeviceInfo &d : devices) {
        if (d.monitorName.compare(name, Qt::CaseInsensitive) == 0 ||
            d.gdiName.compare(name, Qt::CaseInsensitive) == 0)
            exact.append(&d);
    }
    if (exact.size() == 1)
        return exact.front()->gdiName;
    if (exact.size() > 1) {
        qWarning() << "[display] monitor name is AMBIGUOUS (" << exact.size() << "matches):" << name
                   << "- leaving the mode alone. Screen coordinates are needed to tell them apart.";
        return {};
    }
    QList<const DisplayDeviceInfo *> fuzzy;
    for (const DisplayDeviceInfo &d : devices) {
        if (d.monitorName.isEmpty())
            continue;
        if (d.monitorName.contains(name, Qt::CaseInsensitive) ||
            name.contains(d.monitorName, Qt::CaseInsensitive))
            fuzzy.append(&d);
    }
    if (fuzzy.size() == 1)
        return fuzzy.front()->gdiName;
    if (fuzzy.size() > 1)
        qWarning() << "[display] fuzzy monitor name is ambiguous (" << fuzzy.size() << "matches):"
                   << name;
    return {};
}

QString resolveGdiDisplayName(const QString &deviceName, int x, int y,
                              const QList<DisplayScreenRecord> &screens,
                              const std::function<QList<DisplayDeviceInfo>()> &listDevices)
{
    if (deviceName.isEmpty() && x == displayPositionMarker)
        return {};
    if (startsWithDevicePrefix(deviceName))
        return deviceName;
    bool usePosition = x != displayPositionMarker && y != displayPositionMarker;
    if (!usePosition && !deviceName.isEmpty()) {
        const DisplayScreenRecord *found = nullptr;
        int matches = 0;
        for (const DisplayScreenRecord &s : screens) {
            if (s.name.compare(deviceName, Qt::CaseInsensitive) == 0) {
                found = &s;
                ++matches;
            }
        }
        if (matches == 1) {
            x = found->x;
            y = found->y;
            usePosition = true;
        }
    }
    return matchDisplayDevice(listDevices ? listDevices() : QList<DisplayDeviceInfo>(), deviceName,
                              usePosition, x, y);
}

QString resolveGdiDisplayName(const QString &deviceName, int x, int y)
{
    return resolveGdiDisplayName(deviceName, x, y, applicationScreenRecords(),
                                 [] { return listDisplayDevices(); });
}
