#include "platform/midi/loopbackmidibackend.h"

#include <algorithm>
#include <chrono>

class LoopbackMidiBackend::Input : public MidiInput
{
public:
    Input(LoopbackMidiBackend *owner, int portId, MidiInputSink sink)
        : owner(owner), portId(portId), sink(std::move(sink))
    {
    }
    ~Input() override { close(); }
    void close() override
    {
        if (owner) {
            owner->closeInput(this);
            owner = nullptr;
        }
    }

    LoopbackMidiBackend *owner;
    int portId;
    MidiInputSink sink;
};

class LoopbackMidiBackend::Output : public MidiOutput
{
public:
    Output(LoopbackMidiBackend *owner, int portId) : owner(owner), portId(portId) {}
    ~Output() override { owner->closeOutput(this); }
    bool send(std::span<const uint8_t> bytes) override
    {
        owner->record(portId, QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                         qsizetype(bytes.size())));
        return true;
    }

    LoopbackMidiBackend *owner;
    int portId;
};

LoopbackMidiBackend::LoopbackMidiBackend() = default;
LoopbackMidiBackend::~LoopbackMidiBackend() = default;

void LoopbackMidiBackend::setAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_available = available;
}

void LoopbackMidiBackend::plugInput(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_inputs.push_back({m_nextId++, name, false, {}});
}

void LoopbackMidiBackend::plugOutput(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_outputs.push_back({m_nextId++, name, 0});
}

void LoopbackMidiBackend::unplugInput(const QString &name)
{
    std::lock_guard delivery(m_deliveryMutex);
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_inputs.begin(), m_inputs.end(),
                           [&](const InPort &p) { return p.name == name; });
    if (it != m_inputs.end())
        m_inputs.erase(it);
}

void LoopbackMidiBackend::unplugOutput(const QString &name)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_outputs.begin(), m_outputs.end(),
                           [&](const OutPort &p) { return p.name == name; });
    if (it != m_outputs.end())
        m_outputs.erase(it);
}

void LoopbackMidiBackend::setInputBusy(const QString &name, bool busy)
{
    std::lock_guard lock(m_mutex);
    for (InPort &p : m_inputs) {
        if (p.name == name)
            p.busy = busy;
    }
}

bool LoopbackMidiBackend::play(const QString &inputName, const QByteArray &bytes)
{
    std::lock_guard delivery(m_deliveryMutex);
    std::vector<Input *> handles;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_inputs.begin(), m_inputs.end(),
                               [&](const InPort &p) { return p.name == inputName; });
        if (it == m_inputs.end())
            return false;
        handles = it->handles;
    }
    if (handles.empty() || bytes.isEmpty())
        return !handles.empty();
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    for (Input *h : handles) {
        if (data[0] == 0xF0) {
            if (h->sink.onSysex)
                h->sink.onSysex(std::span<const uint8_t>(data, size_t(bytes.size())));
        } else if (h->sink.onShort) {
            uint32_t packed = data[0];
            if (bytes.size() > 1)
                packed |= uint32_t(data[1]) << 8;
            if (bytes.size() > 2)
                packed |= uint32_t(data[2]) << 16;
            h->sink.onShort(packed);
        }
    }
    return true;
}

int LoopbackMidiBackend::openInputCount(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const InPort &p : m_inputs) {
        if (p.name == name)
            n += int(p.handles.size());
    }
    return n;
}

int LoopbackMidiBackend::openOutputCount(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const OutPort &p : m_outputs) {
        if (p.name == name)
            n += p.handles;
    }
    return n;
}

void LoopbackMidiBackend::link(const QString &outputName, const QString &inputName)
{
    std::lock_guard lock(m_mutex);
    m_links.insert(outputName, inputName);
}

QList<QByteArray> LoopbackMidiBackend::sent(const QString &outputName) const
{
    std::lock_guard lock(m_mutex);
    QList<QByteArray> out;
    for (const Sent &s : m_sent) {
        if (s.port == outputName)
            out.append(s.bytes);
    }
    return out;
}

QList<qint64> LoopbackMidiBackend::sentTimesNs(const QString &outputName) const
{
    std::lock_guard lock(m_mutex);
    QList<qint64> out;
    for (const Sent &s : m_sent) {
        if (s.port == outputName)
            out.append(s.atNs);
    }
    return out;
}

void LoopbackMidiBackend::clearSent()
{
    std::lock_guard lock(m_mutex);
    m_sent.clear();
}

bool LoopbackMidiBackend::waitForSent(const QString &outputName, int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_sentChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::count_if(m_sent.begin(), m_sent.end(),
                             [&](const Sent &s) { return s.port == outputName; }) >= count;
    });
}

bool LoopbackMidiBackend::available(QString *why)
{
    std::lock_guard lock(m_mutex);
    if (!m_available && why)
        *why = QStringLiteral("the loopback MIDI system is switched off");
    return m_available;
}

QStringList LoopbackMidiBackend::inputNames()
{
    std::lock_guard lock(m_mutex);
    QStringList names;
    if (m_available) {
        for (const InPort &p : m_inputs)
            names.append(p.name);
    }
    return names;
}

QStringList LoopbackMidiBackend::outputNames()
{
    std::lock_guard lock(m_mutex);
    QStringList names;
    if (m_available) {
        for (const OutPort &p : m_outputs)
            names.append(p.name);
    }
    return names;
}

std::unique_ptr<MidiInput> LoopbackMidiBackend::openInput(int index, MidiInputSink sink,
                                                          int *errorCode, QString *errorText)
{
    std::lock_guard lock(m_mutex);
    if (!m_available || index < 0 || size_t(index) >= m_inputs.size()) {
        if (errorCode)
            *errorCode = kNoSuchPort;
        if (errorText)
            *errorText = QStringLiteral("no such port");
        return nullptr;
    }
    InPort &p = m_inputs[size_t(index)];
    if (p.busy) {
        if (errorCode)
            *errorCode = kBusyError;
        if (errorText)
            *errorText = QStringLiteral("port busy");
        return nullptr;
    }
    auto input = std::make_unique<Input>(this, p.id, std::move(sink));
    p.handles.push_back(input.get());
    return input;
}

std::unique_ptr<MidiOutput> LoopbackMidiBackend::openOutput(int index, int *errorCode,
                                                            QString *errorText)
{
    std::lock_guard lock(m_mutex);
    if (!m_available || index < 0 || size_t(index) >= m_outputs.size()) {
        if (errorCode)
            *errorCode = kNoSuchPort;
        if (errorText)
            *errorText = QStringLiteral("no such port");
        return nullptr;
    }
    OutPort &p = m_outputs[size_t(index)];
    ++p.handles;
    return std::make_unique<Output>(this, p.id);
}

void LoopbackMidiBackend::closeInput(Input *input)
{
    std::lock_guard delivery(m_deliveryMutex);
    std::lock_guard lock(m_mutex);
    for (InPort &p : m_inputs)
        std::erase(p.handles, input);
}

void LoopbackMidiBackend::closeOutput(Output *output)
{
    std::lock_guard lock(m_mutex);
    for (OutPort &p : m_outputs) {
        if (p.id == output->portId && p.handles > 0)
            --p.handles;
    }
}

void LoopbackMidiBackend::record(int portId, const QByteArray &bytes)
{
    const qint64 atNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    QString linked;
    {
        std::lock_guard lock(m_mutex);
        QString name;
        for (const OutPort &p : m_outputs) {
            if (p.id == portId)
                name = p.name;
        }
        // A port unplugged while open takes nothing more.
        if (name.isEmpty())
            return;
        m_sent.append({name, bytes, atNs});
        linked = m_links.value(name);
    }
    m_sentChanged.notify_all();
    if (!linked.isEmpty())
        play(linked, bytes);
}
