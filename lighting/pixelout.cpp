#include "lighting/pixelout.h"

#include "gpu/compshare.h"
#include "gpu/devicechoice.h"
#include "gpu/outputpacer.h"
#include "gpu/zmvramtracker.h"
#include "lighting/pixelpatchjson.h"
#include "lighting/sacnpackets.h"
#include "net/netadapters.h"
#include "platform/gfx/gfxcontext.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtextureview.h"

#include <QImage>
#include <QTimer>

#include <chrono>
#include <system_error>

ZM_QML_TYPE(PixelOut);

namespace
{

std::atomic<const std::atomic<bool> *> g_verbose{nullptr};

bool verboseOn()
{
    const std::atomic<bool> *flag = g_verbose.load();
    return flag && flag->load(std::memory_order_relaxed);
}

double steadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The worker's device, its staging copy of the picture and the size that copy was made for.
struct ReadbackGpu {
    GfxDevicePtr device;
    GfxContext *context = nullptr;
    GfxTexturePtr staging;
    int stagingW = 0;
    int stagingH = 0;

    // A CPU-readable texture shaped like `shared`; false when none can be made this frame.
    bool prepareStaging(const GfxTexturePtr &shared, int w, int h)
    {
        if (staging && stagingW == w && stagingH == h)
            return true;
        staging.reset();
        stagingW = stagingH = 0;
        GfxTextureDesc desc = shared->desc();
        if (desc.depth > 1)
            return false;
        desc.usage = GfxUsage::Staging;
        desc.bindFlags = {};
        desc.cpuAccessFlags = GfxCpuAccessRead;
        desc.miscFlags = {};
        // Booked under "pixelout" in the video-memory ledger.
        if (gfxFailed(createTrackedTexture(__FILE__, __LINE__, device.get(), &desc, nullptr,
                                           &staging))
            || !staging) {
            staging.reset();
            return false;
        }
        stagingW = w;
        stagingH = h;
        return true;
    }
};

} // namespace

void PixelOut::setVerboseSwitch(const std::atomic<bool> *flag)
{
    g_verbose.store(flag);
}

PixelOut::PixelOut(QObject *parent) : PixelOut(udpDatagramSockets(), {}, {}, parent) {}

PixelOut::PixelOut(DatagramSocketFactory sockets, Clock clock, Scheduler later, QObject *parent)
    : QObject(parent),
      m_artNet(new ArtNetSender(sockets, this)),
      m_sacn(new SacnSender(sockets, this)),
      m_clock(clock ? std::move(clock) : Clock(&steadyMs)),
      m_later(std::move(later))
{
    if (!m_later) {
        m_later = [this](int ms, std::function<void()> call) {
            QTimer::singleShot(ms, Qt::PreciseTimer, this, std::move(call));
        };
    }
    // The Art-Net sender's once-a-second status reaches the interface through us.
    connect(m_artNet, &ArtNetSender::stateChanged, this, &PixelOut::stateChanged);
}

PixelOut::~PixelOut()
{
    stopAllWorkers();
}

void PixelOut::stopAllWorkers()
{
    QMutexLocker lock(&m_workerMutex);
    for (auto &[index, worker] : m_workers)
        stopWorker(worker);
    m_workers.clear();
    m_runningCount.store(0);
}

bool PixelOut::sending() const
{
    return m_useSacn ? m_sacn->active() : m_artNet->active();
}

int PixelOut::syncsSent() const
{
    return m_useSacn ? m_sacn->syncsSent() : m_artNet->syncsSent();
}

QString PixelOut::protocol() const
{
    return m_useSacn ? QStringLiteral("sacn") : QStringLiteral("artnet");
}

QString PixelOut::sacnSyncGroup() const
{
    const int u = m_sacn->syncUniverse();
    return u > 0 ? sacnMulticastAddress(u) : QString();
}

QString PixelOut::interfaceProblem() const
{
    return m_useSacn ? m_sacn->problem() : m_artNet->problem();
}

QVariantList PixelOut::netInterfaces() const
{
    return listNetworkAdapters();
}

QString PixelOut::status() const
{
    if (!m_useSacn)
        return m_artNet->statusText();
    if (!m_sacn->active())
        return QStringLiteral("off");
    const int syncU = m_sacn->syncUniverse();
    return QStringLiteral("sending -> sACN multicast · priority %1 · %2 pkt%3")
        .arg(m_sacn->priority())
        .arg(m_sacn->packetsSent())
        .arg(syncU > 0 ? QStringLiteral(" · sync u%1").arg(syncU) : QString());
}

int PixelOut::packetsSent() const
{
    return m_useSacn ? m_sacn->packetsSent() : m_artNet->packetsSent();
}

int PixelOut::transmittingOut() const
{
    QMutexLocker lock(&m_workerMutex);
    return m_workers.empty() ? -1 : m_workers.begin()->first;
}

QList<int> PixelOut::workerOutputs() const
{
    QMutexLocker lock(&m_workerMutex);
    QList<int> out;
    for (const auto &entry : m_workers)
        out.append(entry.first);
    return out;
}

int PixelOut::workerFps(int i) const
{
    QMutexLocker lock(&m_workerMutex);
    const auto it = m_workers.find(i);
    return it == m_workers.end() ? 0 : it->second->fps;
}

void PixelOut::setSending(bool on)
{
    if (on == sending())
        return;
    m_generation.fetch_add(1);
    if (m_useSacn)
        m_sacn->setActive(on);
    else
        m_artNet->setActive(on);
    m_framesDropped.store(0);
    qInfo("[pixelout] transmission %s (%s, target %s)", on ? "ON" : "OFF",
          m_useSacn ? "sACN multicast" : "Art-Net", qUtf8Printable(m_artNet->target()));
    emit stateChanged();
}

void PixelOut::setTarget(const QString &text)
{
    if (text == m_artNet->target())
        return;
    m_artNet->setTarget(text);
    emit stateChanged();
}

void PixelOut::setSync(bool on)
{
    if (on == m_artNet->sync())
        return;
    m_artNet->setSync(on);
    emit stateChanged();
}

void PixelOut::setOutputDelayMs(int ms)
{
    const int clamped = std::clamp(ms, 0, kMaxDelayMs);
    if (clamped == m_outputDelayMs.load())
        return;
    m_outputDelayMs.store(clamped);
    qInfo("[pixelout] output delay %d ms", clamped);
    emit stateChanged();
}

void PixelOut::setProtocol(const QString &text)
{
    const bool sacn = text.compare(QLatin1String("sacn"), Qt::CaseInsensitive) == 0;
    if (sacn == m_useSacn)
        return;
    const bool wasActive = sending();
    if (wasActive) {
        m_artNet->setActive(false);
        m_sacn->setActive(false);
    }
    m_generation.fetch_add(1);
    m_useSacn = sacn;
    qInfo("[pixelout] protocol = %s", sacn ? "sACN (multicast)" : "Art-Net");
    if (wasActive) {
        if (sacn)
            m_sacn->setActive(true);
        else
            m_artNet->setActive(true);
    }
    emit stateChanged();
}

void PixelOut::setSacnPriority(int p)
{
    if (p == m_sacn->priority())
        return;
    m_sacn->setPriority(p);
    emit stateChanged();
}

void PixelOut::setSacnSyncUniverse(int u)
{
    if (u == m_sacn->syncUniverse())
        return;
    m_sacn->setSyncUniverse(u);
    emit stateChanged();
}

void PixelOut::setOutInterface(const QString &name)
{
    if (name == m_artNet->adapter() && name == m_sacn->adapter())
        return;
    m_artNet->setAdapter(name);
    m_sacn->setAdapter(name);
    qInfo("[pixelout] out interface = %s",
          name.isEmpty() ? "(automatic)" : qUtf8Printable(name));
    emit stateChanged();
}

QString PixelOut::routeFor(int universe) const
{
    if (m_useSacn) {
        return QStringLiteral("sACN u%1 -> %2")
            .arg(universe + 1)
            .arg(sacnMulticastAddress(universe + 1));
    }
    return QStringLiteral("Art-Net u%1 -> %2").arg(universe).arg(m_artNet->targetFor(universe));
}

QMap<int, QString> PixelOut::nodeRoutes(const PixelPatch &patch)
{
    QMap<int, QString> routes;
    for (const PixelNode &node : patch.nodes) {
        if (!node.enabled)
            continue;
        for (int u = node.uniFirst; u < node.uniFirst + node.uniCount; ++u)
            routes.insert(u, node.addr);
    }
    return routes;
}

void PixelOut::setPatchJson(const QString &json)
{
    PixelPatch fresh;
    QString problem;
    const QString text = json.trimmed();
    if (!text.isEmpty() && !readPatchJson(text, &fresh, &problem)) {
        qWarning("[pixelout] patch refused, keeping the previous one: %s",
                 qUtf8Printable(problem));
        return;
    }
    {
        QMutexLocker lock(&m_patchMutex);
        m_patch = fresh;
    }
    m_artNet->setNodeTargets(nodeRoutes(fresh));
}

int PixelOut::fixtureCount() const
{
    QMutexLocker lock(&m_patchMutex);
    return int(m_patch.fixtures.size());
}

PixelPatch PixelOut::patchCopy() const
{
    QMutexLocker lock(&m_patchMutex);
    return m_patch;
}

void PixelOut::stopWorker(std::unique_ptr<Worker> &w)
{
    if (!w)
        return;
    w->running.store(false);
    if (w->thread.joinable())
        w->thread.join();
    w.reset();
}

bool PixelOut::startWorker(int i, int fps)
{
    auto w = std::make_unique<Worker>();
    w->index = i;
    w->fps = fps;
    w->service = this;
    try {
        w->thread = std::thread(&PixelOut::pixelOutWorker, w.get());
    } catch (const std::system_error &e) {
        // The service stays usable; the output simply has no worker until it is asked again.
        qWarning("[pixelout %d] the worker thread could not be started: %s", i, e.what());
        return false;
    }
    m_workers[i] = std::move(w);
    return true;
}

void PixelOut::setOut(int i, bool on, int fps)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_workerMutex);
        auto it = m_workers.find(i);
        if (on) {
            if (fps <= 0)
                fps = kDefaultFps;
            if (it != m_workers.end() && it->second->fps == fps)
                return;
            if (it != m_workers.end()) {
                stopWorker(it->second);
                m_workers.erase(it);
                changed = true;
            }
            if (startWorker(i, fps))
                changed = true;
        } else if (it != m_workers.end()) {
            stopWorker(it->second);
            m_workers.erase(it);
            changed = true;
        }
        m_runningCount.store(int(m_workers.size()));
    }
    if (changed)
        emit stateChanged();
}

void PixelOut::stopFrom(int firstIdx)
{
    bool removed = false;
    {
        QMutexLocker lock(&m_workerMutex);
        for (auto it = m_workers.lower_bound(firstIdx); it != m_workers.end();) {
            stopWorker(it->second);
            it = m_workers.erase(it);
            removed = true;
        }
        m_runningCount.store(int(m_workers.size()));
    }
    if (removed)
        emit stateChanged();
}

void PixelOut::queueFrame(const DmxUniverseFrame &universes)
{
    if (m_inFlight.load() < kMaxInFlight) {
        m_inFlight.fetch_add(1);
        const int generation = m_generation.load();
        QMetaObject::invokeMethod(
            this, [this, universes, generation] { deliverFrame(universes, generation); },
            Qt::QueuedConnection);
    } else {
        m_framesDropped.fetch_add(1);
    }
}

void PixelOut::deliverFrame(const DmxUniverseFrame &universes, int generation)
{
    m_inFlight.fetch_sub(1);
    const int delayMs = m_outputDelayMs.load();
    if (delayMs <= 0) {
        sendFrame(universes, generation, false);
        return;
    }
    if (m_delayed.load() >= kMaxDelayed) {
        m_framesDropped.fetch_add(1);
        return;
    }
    m_delayed.fetch_add(1);
    m_later(delayMs, [this, universes, generation] { sendFrame(universes, generation, true); });
}

void PixelOut::sendFrame(const DmxUniverseFrame &universes, int generation, bool delayed)
{
    if (delayed)
        m_delayed.fetch_sub(1);
    if (generation != m_generation.load())
        return;
    for (auto it = universes.cbegin(); it != universes.cend(); ++it) {
        if (m_useSacn)
            m_sacn->sendUniverse(it.key() + 1, it.value());
        else
            m_artNet->sendUniverse(it.key(), it.value());
    }
    if (m_useSacn)
        m_sacn->sendSync();
    else
        m_artNet->sendSync();
}

void PixelOut::pixelOutWorker(Worker *w)
{
    PixelOut *service = w->service;
    const int i = w->index;
    const QByteArray slot = "out|" + QByteArray::number(i);
    CompShare &share = CompShare::instance();

    ReadbackGpu gpu;
    if (gfxFailed(createDeviceOnChosenAdapter({}, nullptr, 0, &gpu.device, nullptr, &gpu.context))
        || !gpu.device || !gpu.context) {
        qWarning("[pixelout %d] D3D11CreateDevice FAILED", i);
        return;
    }
    gpu.device->makeCurrent();
    qInfo("[pixelout %d] worker RUNNING, fps %d", i, w->fps);

    const double startMs = service->m_clock();
    const auto clockMs = [&] { return service->m_clock() - startMs; };
    OutputPacer pacer(w->fps);
    quint64 lastSeen = 0;
    long framesSinceLine = 0;
    double lastLineMs = 0.0;

    while (w->running.load()) {
        const quint64 count = share.publishCount(slot);
        if (count == lastSeen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        lastSeen = count;
        const double now = clockMs();
        service->m_picturesSeen.fetch_add(1);
        if (!pacer.admit(now))
            continue;

        int pw = 0;
        int ph = 0;
        GfxTextureViewPtr view = share.openShared(slot, gpu.device, gpu.context, &pw, &ph);
        if (!view) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        GfxTexturePtr shared = view->texture();
        if (!shared)
            continue;
        if (gpu.prepareStaging(shared, pw, ph)
            && gfxSucceeded(gpu.context->copyResource(gpu.staging, shared))) {
            GfxMappedSubresource mapped;
            if (gfxSucceeded(gpu.context->map(gpu.staging, 0, GfxMapType::Read, {}, &mapped))
                && mapped.data) {
                const QImage picture(static_cast<const uchar *>(mapped.data), pw, ph,
                                     mapped.rowPitch, QImage::Format_RGBA8888);
                const PixelPatch patch = service->patchCopy();
                const int outIndex = service->m_runningCount.load() == 1 ? -1 : i;
                const DmxUniverseFrame frame = renderUniverses(patch, picture, outIndex);
                gpu.context->unmap(gpu.staging, 0);
                if (!frame.isEmpty())
                    service->queueFrame(frame);
                ++framesSinceLine;
                service->m_framesRendered.fetch_add(1);
            }
        }
        shared.reset();
        view.reset();

        if (verboseOn() && now - lastLineMs >= 1000.0) {
            qInfo("[pixelout %d] frames/s=%ld %dx%d dropped=%d", i, framesSinceLine, pw, ph,
                  service->m_framesDropped.load());
            framesSinceLine = 0;
            lastLineMs = now;
        }
    }

    gpu.staging.reset();
    share.releaseConsumer(gpu.device);
    gpu.context = nullptr;
    gpu.device.reset();
    qInfo("[pixelout %d] worker STOPPED", i);
}
