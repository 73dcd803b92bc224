#include "control/mtcreader.h"

#include "platform/midi/midibackend.h"

#include <QElapsedTimer>
#include <QVariantMap>

ZM_QML_TYPE(MtcReader);

namespace
{
qint64 steadyMs()
{
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Never 0: 0 stands for "no time assembled yet".
    return since.elapsed() + 1;
}
} // namespace

MtcReader::MtcReader(QObject *parent) : MtcReader(sharedMidiBackend(), parent) {}

MtcReader::MtcReader(std::shared_ptr<MidiBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)), m_nowMs(&steadyMs)
{
    m_status.setInterval(kStatusIntervalMs);
    connect(&m_status, &QTimer::timeout, this, &MtcReader::statusTick);
    m_status.start();
}

MtcReader::~MtcReader()
{
    if (m_input)
        m_input->close();
}

QString MtcReader::tc() const
{
    return timecodeText(m_packed.load());
}

QString MtcReader::deviceName() const
{
    std::lock_guard lock(m_nameMutex);
    return m_deviceName;
}

void MtcReader::setClock(std::function<qint64()> nowMs)
{
    m_nowMs = std::move(nowMs);
}

QVariantList MtcReader::devices() const
{
    QVariantList list;
    if (!m_backend || !m_backend->available(nullptr))
        return list;
    const QStringList names = m_backend->inputNames();
    for (int i = 0; i < names.size(); ++i)
        list.append(QVariantMap{{QStringLiteral("name"), names[i]}, {QStringLiteral("id"), i}});
    return list;
}

int MtcReader::indexOfName(const QString &name) const
{
    if (name.isEmpty() || !m_backend || !m_backend->available(nullptr))
        return -1;
    return int(m_backend->inputNames().indexOf(name));
}

bool MtcReader::start(int index)
{
    stop();
    // Collection starts afresh before the port can deliver anything.
    m_assembler.reset();
    m_lastTick.store(0);
    int code = 0;
    QString text;
    MidiInputSink sink;
    sink.onShort = [this](uint32_t packed) { handleShortMessage(packed); };
    std::unique_ptr<MidiInput> input =
        m_backend ? m_backend->openInput(index, std::move(sink), &code, &text) : nullptr;
    if (!input) {
        qWarning("[mtc] midiInOpen FAILED code %d - the port may be busy in another program", code);
        m_state.store(0);
        emit changed();
        return false;
    }
    {
        const QStringList names = m_backend->inputNames();
        std::lock_guard lock(m_nameMutex);
        if (index >= 0 && index < names.size())
            m_deviceName = names[index];
    }
    m_input = std::move(input);
    m_running.store(true);
    m_state.store(0);
    qInfo("[mtc] MIDI in RUNNING %s", qUtf8Printable(deviceName()));
    emit changed();
    return true;
}

bool MtcReader::startByName(const QString &name)
{
    const int index = indexOfName(name);
    if (index < 0) {
        qWarning("[mtc] input not present in the system: %s - port NOT opened",
                 qUtf8Printable(name));
        stop();
        return false;
    }
    return start(index);
}

void MtcReader::stop()
{
    if (m_input) {
        m_input->close();
        m_input.reset();
        qInfo("[mtc] MIDI in STOPPED");
    }
    m_running.store(false);
    m_state.store(0);
    emit changed();
}

void MtcReader::handleShortMessage(uint32_t packed)
{
    if ((packed & 0xFF) != 0xF1)
        return;
    const auto time = m_assembler.feed(uint8_t((packed >> 8) & 0x7F));
    if (!time)
        return;
    m_fps.store(time->fps);
    m_seconds.store(time->seconds);
    m_packed.store(time->packed);
    m_lastTick.store(m_nowMs());
    m_state.store(2);
}

void MtcReader::statusTick()
{
    if (m_running.load()) {
        const qint64 last = m_lastTick.load();
        const qint64 age = last == 0 ? -1 : m_nowMs() - last;
        m_state.store(age < 0 ? 0 : age <= kStatusIntervalMs ? 2 : age <= kFreewheelMs ? 1 : 0);
    }
    const int s = m_state.load();
    const uint32_t p = m_packed.load();
    if (s != m_emittedState || p != m_emittedPacked) {
        m_emittedState = s;
        m_emittedPacked = p;
        emit changed();
    }
}
