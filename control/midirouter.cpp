#include "control/midirouter.h"

#include "control/midimessage.h"
#include "control/mscparser.h"
#include "control/mtccodec.h"
#include "platform/midi/midibackend.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cmath>

ZM_QML_TYPE(MidiRouter);

struct MidiRouter::InPort {
    QString name;
    MidiRouter *owner = nullptr;
    int index = 0;
    std::unique_ptr<MidiInput> handle;
    std::atomic<bool> closing{false};
};

struct MidiRouter::OutPort {
    QString name;
    std::unique_ptr<MidiOutput> handle;
};

namespace
{

QString listText(const QStringList &list)
{
    QString text;
    QDebug(&text) << list;
    return text.trimmed();
}

} // namespace

MidiRouter::MidiRouter(QObject *parent) : MidiRouter(sharedMidiBackend(), parent) {}

MidiRouter::MidiRouter(std::shared_ptr<MidiBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
    m_watch.setInterval(kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &MidiRouter::checkDeviceSet);
    m_watch.start();
}

MidiRouter::~MidiRouter()
{
    m_watch.stop();
    stop();
}

QString MidiRouter::uniquePortName(const QString &name, const QStringList &taken)
{
    if (!taken.contains(name))
        return name;
    for (int n = 2; n <= 63; ++n) {
        const QString candidate = name + QStringLiteral(" #") + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
    return name;
}

void MidiRouter::start()
{
    stop();
    openAll();
    m_started = true;
    emit devicesChanged();
}

void MidiRouter::openAll()
{
    QString why;
    if (!m_backend || !m_backend->available(&why)) {
        // Said once: a machine without MIDI is a normal machine, not a fault to repeat.
        if (!m_unavailableLogged) {
            m_unavailableLogged = true;
            qInfo("[midi] %s - no MIDI ports are opened; the show runs without MIDI",
                  qUtf8Printable(why.isEmpty() ? QStringLiteral("no MIDI system") : why));
        }
        m_snapshot.clear();
        return;
    }
    const QStringList inNames = m_backend->inputNames();
    for (int i = 0; i < inNames.size(); ++i) {
        const QString &raw = inNames[i];
        if (!m_excluded.isEmpty() && raw == m_excluded) {
            qInfo("[midi] skip (MTC): %s", qUtf8Printable(raw));
            continue;
        }
        auto rec = std::make_unique<InPort>();
        rec->name = uniquePortName(raw, m_openDevices);
        rec->owner = this;
        rec->index = int(m_inputs.size());
        InPort *p = rec.get();
        MidiInputSink sink;
        sink.onShort = [this, p](uint32_t packed) { handleShort(p, packed); };
        sink.onSysex = [this, p](std::span<const uint8_t> bytes) {
            handleSysex(p, bytes.data(), bytes.size());
        };
        int code = 0;
        QString text;
        rec->handle = m_backend->openInput(i, std::move(sink), &code, &text);
        if (!rec->handle) {
            qWarning("[midi] busy/fail: %s code %d", qUtf8Printable(rec->name), code);
            continue;
        }
        m_openDevices.append(rec->name);
        qInfo("[midi] LISTEN %s", qUtf8Printable(rec->name));
        m_inputs.push_back(std::move(rec));
    }

    const QStringList outNames = m_backend->outputNames();
    QStringList opened;
    for (int i = 0; i < outNames.size(); ++i) {
        const QString &raw = outNames[i];
        // The software synthesizer is never a controller, and LED notes sent to the MIDI
        // through port would come straight back in as button presses.
        if (raw.contains(QLatin1String("Microsoft GS"), Qt::CaseInsensitive) ||
            raw.startsWith(QLatin1String("Midi Through"), Qt::CaseInsensitive))
            continue;
        const QString name = uniquePortName(raw, opened);
        auto handle = m_backend->openOutput(i, nullptr, nullptr);
        if (!handle)
            continue;
        opened.append(name);
        m_outputs.push_back({name, std::move(handle)});
        qInfo("[midi] LED out %s", qUtf8Printable(name));
    }
    m_snapshot = inNames;
}

void MidiRouter::stop()
{
    stopGenerator();
    for (auto &rec : m_inputs) {
        rec->closing.store(true, std::memory_order_release);
        if (rec->handle) {
            rec->handle->close();
            rec->handle.reset();
        }
    }
    m_inputs.clear();
    m_openDevices.clear();
    m_outputs.clear();
    emit devicesChanged();
}

void MidiRouter::rescan()
{
    const bool wasRunning = m_mtcRunning.load();
    QString port;
    {
        std::lock_guard lock(m_mtcMutex);
        port = m_mtcPort;
    }
    const int fps = m_mtcFps.load();
    const bool dropFrame = m_mtcDropFrame.load();
    stop();
    const double position = m_mtcPosition.load();
    start();
    if (wasRunning) {
        mtcStart(port, fps, dropFrame, position);
        qInfo("[mtc-out] resumed after the MIDI ports were re-opened, at %.2f s", position);
    }
}

void MidiRouter::setExcluded(const QString &name)
{
    if (name == m_excluded)
        return;
    m_excluded = name;
    rescan();
}

void MidiRouter::checkDeviceSet()
{
    if (!m_started || !m_backend)
        return;
    const QStringList now = m_backend->available(nullptr) ? m_backend->inputNames() : QStringList();
    if (now == m_snapshot)
        return;
    qInfo("[midi] device set changed: %s -> %s - reopening", qUtf8Printable(listText(m_snapshot)),
          qUtf8Printable(listText(now)));
    rescan();
}

void MidiRouter::handleShort(InPort *port, uint32_t packed)
{
    if (port->closing.load(std::memory_order_acquire))
        return;
    const auto e = decodeMidiChannelMessage(packed);
    if (!e)
        return;
    bool queue = false;
    {
        std::lock_guard lock(m_pendingMutex);
        m_pending.push_back({port->name, e->type, e->ch, e->num, e->val});
        queue = !m_deliveryQueued;
        m_deliveryQueued = true;
    }
    if (queue)
        QMetaObject::invokeMethod(this, &MidiRouter::deliverEvents, Qt::QueuedConnection);
}

void MidiRouter::deliverEvents()
{
    std::vector<PendingEvent> batch;
    bool more = false;
    {
        // The interface thread never waits for the MIDI thread: one preempted while it holds the
        // lock would stall the interface for as long as the scheduler keeps it off a processor
        // (10-190 ms on a loaded machine). Busy now: this delivery comes round again.
        std::unique_lock lock(m_pendingMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            QMetaObject::invokeMethod(this, &MidiRouter::deliverEvents, Qt::QueuedConnection);
            return;
        }
        const size_t n = std::min(m_pending.size(), size_t(kDeliverBatch));
        batch.assign(std::make_move_iterator(m_pending.begin()),
                     std::make_move_iterator(m_pending.begin() + std::ptrdiff_t(n)));
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(n));
        more = !m_pending.empty();
        m_deliveryQueued = more;
    }
    // The next batch waits behind whatever else the interface thread has queued meanwhile.
    if (more)
        QMetaObject::invokeMethod(this, &MidiRouter::deliverEvents, Qt::QueuedConnection);
    for (const PendingEvent &ev : batch)
        emit midiEvent(ev.device, ev.type, ev.ch, ev.num, ev.val);
}

void MidiRouter::handleSysex(InPort *port, const uint8_t *bytes, size_t length)
{
    if (port->closing.load(std::memory_order_acquire) || !bytes || length == 0 || !m_mscOn.load())
        return;
    MscResult r;
    if (parseMscSysex(bytes, std::min(length, size_t(kSysexBytes)), m_mscId.load(), &r))
        emit mscEvent(r.command, r.cue, r.cueBad);
}

void MidiRouter::sendNote(const QString &device, int ch, int note, int vel)
{
    for (OutPort &out : m_outputs) {
        if (out.name == device) {
            const uint8_t msg[3] = {uint8_t(0x90 | (ch & 0x0F)), uint8_t(note & 0x7F),
                                    uint8_t(vel & 0x7F)};
            out.handle->send(msg);
            return;
        }
    }
}

QVariantList MidiRouter::outputs() const
{
    QVariantList list;
    for (const OutPort &out : m_outputs)
        list.append(QVariantMap{{QStringLiteral("name"), out.name}});
    return list;
}

void MidiRouter::setMscId(int id)
{
    m_mscId.store(std::clamp(id, 0, 126));
}

void MidiRouter::setMscOn(bool on)
{
    m_mscOn.store(on);
}

void MidiRouter::mtcStart(const QString &device, int fps, bool dropFrame, double startSec)
{
    stopGenerator();
    {
        std::lock_guard lock(m_mtcMutex);
        m_mtcPort = device;
    }
    m_mtcFps.store(fps == 24 || fps == 25 || fps == 30 ? fps : 25);
    m_mtcDropFrame.store(dropFrame);
    m_mtcPosition.store(startSec > 0 ? startSec : 0.0);
    m_mtcSeek.store(-1.0);
    m_mtcRunning.store(true);
    m_mtcThread = std::thread([this] { mtcGeneratorLoop(); });
    qInfo("[mtc-out] started on '%s' at %d fps%s", qUtf8Printable(device), m_mtcFps.load(),
          dropFrame ? " (drop-frame)" : "");
}

void MidiRouter::mtcStop()
{
    bool was;
    {
        std::lock_guard lock(m_mtcWakeMutex);
        was = m_mtcRunning.exchange(false);
    }
    m_mtcWake.notify_all();
    if (m_mtcThread.joinable())
        m_mtcThread.join();
    if (was)
        qInfo("[mtc-out] stopped");
}

void MidiRouter::stopGenerator()
{
    mtcStop();
}

void MidiRouter::mtcSeek(double sec)
{
    m_mtcSeek.store(sec < 0 ? 0.0 : sec);
}

QString MidiRouter::mtcNow() const
{
    const double pos = std::max(0.0, m_mtcPosition.load());
    const int fps = m_mtcFps.load();
    const double whole = std::floor(pos);
    const long long s = (long long)whole;
    const int rate = fps > 0 ? fps : 25;
    const int frames = int((pos - whole) * fps + 0.5) % rate;
    return QStringLiteral("%1:%2:%3:%4")
        .arg(int((s / 3600) % 24), 2, 10, QLatin1Char('0'))
        .arg(int((s / 60) % 60), 2, 10, QLatin1Char('0'))
        .arg(int(s % 60), 2, 10, QLatin1Char('0'))
        .arg(frames, 2, 10, QLatin1Char('0'));
}

void MidiRouter::mtcGeneratorLoop()
{
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    double base = m_mtcPosition.load();
    long long count = 0;
    long long anchor = 0;
    int piece = 0;
    TimecodeFields fields;
    while (m_mtcRunning.load()) {
        const int fps = m_mtcFps.load();
        const double qf = 1.0 / (fps * 4.0);
        const double seek = m_mtcSeek.exchange(-1.0);
        double position;
        if (seek >= 0) {
            base = seek;
            anchor = count;
            piece = 0;
            position = base;
        } else {
            position = base + double(count - anchor) * qf;
        }
        m_mtcPosition.store(position);
        if (piece == 0)
            fields = timecodeAtSeconds(position, fps);
        const int data =
            mtcQuarterFramePiece(piece, fields.hours, fields.minutes, fields.seconds, fields.frames,
                                 mtcRateCode(fps, m_mtcDropFrame.load()));
        if (data >= 0) {
            QString port;
            {
                std::lock_guard lock(m_mtcMutex);
                port = m_mtcPort;
            }
            // The output list changes only while this thread is stopped.
            for (OutPort &out : m_outputs) {
                if (out.name == port) {
                    const uint8_t msg[2] = {0xF1, uint8_t(data)};
                    out.handle->send(msg);
                    break;
                }
            }
        }
        ++count;
        const auto deadline = t0 + std::chrono::microseconds((long long)(double(count) * qf * 1e6));
        // An absolute deadline of the monotonic clock: late wake-ups never add up.
        {
            std::unique_lock lock(m_mtcWakeMutex);
            m_mtcWake.wait_until(lock, deadline, [this] { return !m_mtcRunning.load(); });
        }
        if (!m_mtcRunning.load())
            break;
        piece = (piece + 1) % 8;
    }
}
