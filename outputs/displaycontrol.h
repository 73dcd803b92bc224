#pragma once

#include "outputs/displaydeviceinfo.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>

// Switches a monitor to the refresh rate that suits the show's frame rate, reads the current
// rate, puts changed monitors back, and offers the colour dialog to the interface.
class DisplayControl : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    struct Mode {
        unsigned long id = 0; // RandR mode id
        int width = 0;
        int height = 0;
        int refreshHz = 0;
    };

    explicit DisplayControl(QObject *parent = nullptr);
    ~DisplayControl() override;

    // The X display to work on, by its name (e.g. ":57"); empty = the application's display.
    // Screens of the application are consulted for names only while working on its display.
    void useXDisplay(const QString &displayName);

    Q_INVOKABLE int currentRefresh(const QString &deviceName, int x, int y);
    Q_INVOKABLE int currentRefresh(const QString &deviceName, int x);
    Q_INVOKABLE int currentRefresh(const QString &deviceName);
    Q_INVOKABLE int setRefreshForFps(const QString &deviceName, int fps, int x, int y);
    Q_INVOKABLE int setRefreshForFps(const QString &deviceName, int fps, int x);
    Q_INVOKABLE int setRefreshForFps(const QString &deviceName, int fps);
    Q_INVOKABLE void restore(const QString &deviceName, int x, int y);
    Q_INVOKABLE void restore(const QString &deviceName, int x);
    Q_INVOKABLE void restore(const QString &deviceName);
    Q_INVOKABLE QString pickColor(const QString &initial);

    // Index into modes of the best mode for fps at width x height, or -1. An exact rate scores
    // 0, a rate within 1 Hz of k x fps (k >= 2) scores 10 + k, anything else 1000 + distance;
    // the first of equal scores wins.
    static int chooseRefreshMode(const QList<Mode> &modes, int width, int height, int fps,
                                 int *score = nullptr);

    // The refresh rate of a mode in whole hertz, as the mode's timings give it.
    static int refreshOfTimings(double dotClockHz, int hTotal, int vTotal, bool interlaced,
                                bool doubleScan);

    // Whether this process changed that device's mode and has not put it back yet.
    static bool isChanged(const QString &gdiName);

private:
    class XConnection;
    QString resolve(const QString &deviceName, int x, int y);
    Display *display();

    std::unique_ptr<XConnection> m_connection;
    QString m_displayName;
};
