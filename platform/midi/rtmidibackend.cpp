#include "platform/midi/rtmidibackend.h"

#include <QFileInfo>

#include <rtmidi/RtMidi.h>

#include <atomic>

namespace
{

constexpr const char *kSequencerDevice = "/dev/snd/seq";

bool sequencerPresent()
{
    return QFileInfo::exists(QString::fromLatin1(kSequencerDevice));
}

// RtMidi reports through exceptions unless an error callback is set; warnings are not errors.
void quietErrors(RtMidi &port)
{
    port.setErrorCallback([](RtMidiError::Type, const std::string &, void *) {}, nullptr);
}

class RtInput : public MidiInput
{
public:
    RtInput(std::unique_ptr<RtMidiIn> in, MidiInputSink sink)
        : m_in(std::move(in)), m_sink(std::move(sink))
    {
        m_in->setCallback(&RtInput::deliver, this);
    }
    ~RtInput() override { close(); }

    void close() override
    {
        if (m_closed.exchange(true))
            return;
        // closePort joins RtMidi's input thread, so no callback runs after it.
        m_in->cancelCallback();
        m_in->closePort();
    }

private:
    static void deliver(double, std::vector<unsigned char> *message, void *self)
    {
        auto *me = static_cast<RtInput *>(self);
        if (!message || message->empty() || me->m_closed.load(std::memory_order_acquire))
            return;
        const auto &m = *message;
        if (m[0] == 0xF0) {
            if (me->m_sink.onSysex)
                me->m_sink.onSysex(std::span<const uint8_t>(m.data(), m.size()));
            return;
        }
        uint32_t packed = m[0];
        if (m.size() > 1)
            packed |= uint32_t(m[1]) << 8;
        if (m.size() > 2)
            packed |= uint32_t(m[2]) << 16;
        if (me->m_sink.onShort)
            me->m_sink.onShort(packed);
    }

    std::unique_ptr<RtMidiIn> m_in;
    MidiInputSink m_sink;
    std::atomic<bool> m_closed{false};
};

class RtOutput : public MidiOutput
{
public:
    explicit RtOutput(std::unique_ptr<RtMidiOut> out) : m_out(std::move(out)) {}
    ~RtOutput() override
    {
        std::lock_guard lock(m_mutex);
        m_out->closePort();
    }

    bool send(std::span<const uint8_t> bytes) override
    {
        std::lock_guard lock(m_mutex);
        try {
            m_out->sendMessage(bytes.data(), bytes.size());
        } catch (const RtMidiError &) {
            return false;
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<RtMidiOut> m_out;
};

template <typename Port> std::unique_ptr<Port> makePort(int *errorCode, QString *errorText)
{
    try {
        auto port = std::make_unique<Port>(RtMidi::LINUX_ALSA, "ZOMO");
        quietErrors(*port);
        return port;
    } catch (const RtMidiError &e) {
        if (errorCode)
            *errorCode = int(e.getType());
        if (errorText)
            *errorText = QString::fromStdString(e.getMessage());
        return nullptr;
    }
}

template <typename Port> QStringList portNames()
{
    QStringList names;
    if (!sequencerPresent())
        return names;
    auto port = makePort<Port>(nullptr, nullptr);
    if (!port)
        return names;
    const unsigned count = port->getPortCount();
    for (unsigned i = 0; i < count; ++i)
        names.append(stripMidiPortNumbers(QString::fromStdString(port->getPortName(i))));
    return names;
}

} // namespace

RtMidiBackend::RtMidiBackend() = default;
RtMidiBackend::~RtMidiBackend() = default;

bool RtMidiBackend::available(QString *why)
{
    if (sequencerPresent())
        return true;
    if (why)
        *why = QStringLiteral("no MIDI sequencer on this machine (%1)")
                   .arg(QString::fromLatin1(kSequencerDevice));
    return false;
}

QStringList RtMidiBackend::inputNames()
{
    std::lock_guard lock(m_listMutex);
    return portNames<RtMidiIn>();
}

QStringList RtMidiBackend::outputNames()
{
    std::lock_guard lock(m_listMutex);
    return portNames<RtMidiOut>();
}

std::unique_ptr<MidiInput> RtMidiBackend::openInput(int index, MidiInputSink sink, int *errorCode,
                                                    QString *errorText)
{
    if (!sequencerPresent()) {
        if (errorCode)
            *errorCode = int(RtMidiError::NO_DEVICES_FOUND);
        return nullptr;
    }
    auto in = makePort<RtMidiIn>(errorCode, errorText);
    if (!in)
        return nullptr;
    if (index < 0 || unsigned(index) >= in->getPortCount()) {
        if (errorCode)
            *errorCode = int(RtMidiError::INVALID_PARAMETER);
        return nullptr;
    }
    // Show control and timecode arrive as system-exclusive and time messages.
    in->ignoreTypes(false, false, true);
    in->openPort(unsigned(index), "ZOMO in");
    if (!in->isPortOpen()) {
        if (errorCode)
            *errorCode = int(RtMidiError::DRIVER_ERROR);
        return nullptr;
    }
    return std::make_unique<RtInput>(std::move(in), std::move(sink));
}

std::unique_ptr<MidiOutput> RtMidiBackend::openOutput(int index, int *errorCode, QString *errorText)
{
    if (!sequencerPresent()) {
        if (errorCode)
            *errorCode = int(RtMidiError::NO_DEVICES_FOUND);
        return nullptr;
    }
    auto out = makePort<RtMidiOut>(errorCode, errorText);
    if (!out)
        return nullptr;
    if (index < 0 || unsigned(index) >= out->getPortCount()) {
        if (errorCode)
            *errorCode = int(RtMidiError::INVALID_PARAMETER);
        return nullptr;
    }
    out->openPort(unsigned(index), "ZOMO out");
    if (!out->isPortOpen()) {
        if (errorCode)
            *errorCode = int(RtMidiError::DRIVER_ERROR);
        return nullptr;
    }
    return std::make_unique<RtOutput>(std::move(out));
}
