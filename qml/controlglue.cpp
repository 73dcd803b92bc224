#include "qml/controlglue.h"

#include "qml/qmlcall.h"

ZM_QML_TYPE(ControlGlue);

ControlGlue::ControlGlue(QObject *parent) : QObject(parent) {}

ControlGlue::~ControlGlue() = default;

void ControlGlue::setWin(QObject *w)
{
    if (m_win == w)
        return;
    m_win = w;
    emit winChanged();
}

void ControlGlue::setService(const QString &name, QObject *service)
{
    m_services.insert(name, service);
    m_complete = true;
    connectAll();
}

void ControlGlue::componentComplete()
{
    m_complete = true;
    connectAll();
}

QObject *ControlGlue::service(const QString &name) const
{
    const auto given = m_services.find(name);
    if (given != m_services.end())
        return given->data();
    return QmlCall::service(this, name);
}

void ControlGlue::link(QObject *source, const char *signal, const char *slot)
{
    if (!source)
        return;
    const QMetaObject *mo = source->metaObject();
    const int sig = mo->indexOfSignal(signal);
    const int to = metaObject()->indexOfMethod(slot);
    if (sig < 0 || to < 0)
        return;
    m_links.append(QObject::connect(source, mo->method(sig), this, metaObject()->method(to)));
}

void ControlGlue::connectAll()
{
    for (const QMetaObject::Connection &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    if (!m_complete)
        return;
    link(service(QStringLiteral("OscServer")), "message(QString,QVariantList)",
         "onOsc(QString,QVariantList)");
    QObject *router = service(QStringLiteral("MidiRouter"));
    link(router, "midiEvent(QString,int,int,int,int)", "onMidi(QString,int,int,int,int)");
    link(router, "devicesChanged()", "onDevices()");
    link(service(QStringLiteral("DmxRouter")), "dmxEvent(QString,int,int,int)",
         "onDmx(QString,int,int,int)");
}

void ControlGlue::onOsc(const QString &address, const QVariantList &args)
{
    QmlCall::call(QmlCall::object(m_win, "ledosc"), "oscDispatch", {address, args});
}

void ControlGlue::onMidi(const QString &device, int type, int ch, int num, int val)
{
    QmlCall::call(QmlCall::object(m_win, "midi"), "handleMidiEvent", {device, type, ch, num, val});
}

void ControlGlue::onDmx(const QString &proto, int universe, int channel, int value)
{
    QmlCall::call(QmlCall::object(m_win, "midi"), "handleMidiEvent",
                  {proto, 3, universe, channel, value});
}

void ControlGlue::onDevices()
{
    QmlCall::call(QmlCall::object(m_win, "ledosc"), "midiLedsDirty");
}
