#pragma once

#include "core/qmltypes.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

// Where the control inputs meet the show: OSC messages go to the OSC address space
// (win.ledosc), MIDI events and DMX channel changes to the binding map (win.midi; DMX enters as
// type 3 with the protocol as its device), and a change of MIDI devices asks for an LED refresh.
// The services are the program's singletons unless a test hands others in. GUI thread only.
class ControlGlue : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY winChanged)

public:
    explicit ControlGlue(QObject *parent = nullptr);
    ~ControlGlue() override;

    QObject *win() const { return m_win; }
    void setWin(QObject *w);
    // A native service by name ("OscServer", "MidiRouter", "DmxRouter"); connects again.
    void setService(const QString &name, QObject *service);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void winChanged();

private:
    Q_SLOT void onOsc(const QString &address, const QVariantList &args);
    Q_SLOT void onMidi(const QString &device, int type, int ch, int num, int val);
    Q_SLOT void onDmx(const QString &proto, int universe, int channel, int value);
    Q_SLOT void onDevices();
    QObject *service(const QString &name) const;
    void connectAll();
    void link(QObject *source, const char *signal, const char *slot);

    QPointer<QObject> m_win;
    QHash<QString, QPointer<QObject>> m_services;
    QList<QMetaObject::Connection> m_links;
    bool m_complete = false;
};
