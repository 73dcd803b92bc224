#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <limits>

typedef struct _XDisplay Display;

// One display output attached to the desktop, as the X server's RandR extension reports it.
// gdiName is the name display modes are changed by: the RandR output name (Qt's screen name
// for the same monitor); monitorName is the monitor's own name from its EDID (empty without).
struct DisplayDeviceInfo
{
    QString gdiName;
    QString monitorName;
    int x = 0;
    int y = 0;
    bool hasPosition = false; // the output's current mode could be read
};

// A screen as the application sees it: its name and its top-left corner on the virtual desktop.
struct DisplayScreenRecord
{
    QString name;
    int x = 0;
    int y = 0;
};

// Means "no position given" in every x and y argument of the display functions.
inline constexpr int displayPositionMarker = std::numeric_limits<int>::min();

// Names beginning with this are already device names and are used as they are.
inline constexpr char displayDevicePrefix[] = "\\\\.\\";

// The device name for a screen named by the interface, or empty. Uses the application's
// screens and the X display the application runs on.
QString resolveGdiDisplayName(const QString &deviceName, int x = displayPositionMarker,
                              int y = displayPositionMarker);

// The same over given screens and a device lister (called only when the name needs it).
QString resolveGdiDisplayName(const QString &deviceName, int x, int y,
                              const QList<DisplayScreenRecord> &screens,
                              const std::function<QList<DisplayDeviceInfo>()> &listDevices);

// The attached outputs of the application's X display (empty without one).
QList<DisplayDeviceInfo> listDisplayDevices();
QList<DisplayDeviceInfo> listDisplayDevices(Display *display);

QString matchDisplayDevice(const QList<DisplayDeviceInfo> &devices, const QString &name,
                           bool usePosition, int x, int y);

// The application's screens (name and top-left corner in the platform's geometry).
QList<DisplayScreenRecord> applicationScreenRecords();

// The monitor name descriptor (tag 0xFC) of an EDID block, or empty.
QString edidMonitorName(const QByteArray &edid);

// The X display the application runs on (Qt's own connection when it runs on xcb), else null.
Display *applicationXDisplay();
