#include "media/ndisource.h"

#include "media/livemodetext.h"
#include "platform/ndi/ndiapi.h"

#include <QDebug>

#include <cstring>


NdiSource::NdiSource(const QString &sourceName)
    : LiveInputSource(QStringLiteral("ndi"), sourceName, Rgba8)
    , m_name(sourceName.toUtf8())
{
    startThread();
}

NdiSource::~NdiSource()
{
    stopThread();
}

void NdiSource::setActive(bool active)
{
    storeActive(active);
}

void NdiSource::setEnabled(bool enabled)
{
    storeEnabled(enabled);
}

bool NdiSource::isEnabled()
{
    return enabledFlag();
}

int64_t NdiSource::lastArrivalTime()
{
    return usesInstalledDevice() ? LiveInputSource::lastArrivalTime() : 0;
}

QString NdiSource::modeText()
{
    if (usesInstalledDevice())
        return deviceModeText();
    int w = 0, h = 0;
    storedSize(w, h);
    return QString::fromLatin1(liveModeText(w, h, m_rate.load(), false));
}

void NdiSource::run()
{
    if (runInstalledDevice())
        return;
    const std::shared_ptr<NdiApi> api = ndiApi();
    initNdiOnce();
    std::unique_ptr<NdiFinder> finder = api->createFinder();
    if (!finder) {
        // Offline before the line: whoever reads the line sees the input offline.
        exchangeOffline(true);
        qWarning("[ndi] find_create FAILED");
        return;
    }
    const QString shown = m_name.isEmpty() ? QStringLiteral("(first found)")
                                           : QLatin1Char('"') + QString::fromUtf8(m_name) + QLatin1Char('"');
    qInfo().noquote() << "[ndi] receiver RUNNING sender=" + shown;
    int64_t searchStart = nowMs();
    int64_t lastSeen = 0;
    std::unique_ptr<NdiReceiver> receiver;
    int connectionsMade = 0;
    while (running()) {
        if (!enabledFlag()) {
            if (receiver) {
                receiver.reset();
                qInfo("[ndi] receiver CLOSED by SETUP");
            }
            searchStart = 0;
            lastSeen = 0;
            exchangeOffline(false);
            sleepMs(50);
            continue;
        }
        if (!receiver) {
            if (searchStart == 0)
                searchStart = nowMs();
            finder->waitForSources(250);
            const QList<NdiSourceInfo> sources = finder->currentSources();
            const NdiSourceInfo *picked = nullptr;
            for (const NdiSourceInfo &s : sources)
                if (m_name.isEmpty() || s.name == m_name) {
                    picked = &s;
                    break;
                }
            if (!picked) {
                if (nowMs() - searchStart > 2000 && !offlineFlag()) {
                    exchangeOffline(true);
                    qWarning().noquote() << "[ndi] SENDER NOT FOUND" << QLatin1Char('"') + QString::fromUtf8(m_name) + QLatin1Char('"')
                                         << "- the layer goes MEDIA OFFLINE";
                }
                // The finder's wait paces the search; on the live clock a pass is at least this long.
                sleepMs(5);
                continue;
            }
            NdiReceiverSettings settings;
            settings.source = *picked;
            settings.receiverName = "ZOMO";
            receiver = api->createReceiver(settings);
            if (!receiver) {
                qWarning("[ndi] recv_create FAILED");
                sleepMs(500);
                continue;
            }
            if (++connectionsMade <= 3)
                qInfo().noquote() << "[ndi] connected" << QLatin1Char('"') + QString::fromUtf8(picked->name) + QLatin1Char('"');
            lastSeen = nowMs();
            searchStart = 0;
        }
        const int connections = receiver->connections();
        const int64_t now = nowMs();
        if (connections > 0) {
            lastSeen = now;
            if (exchangeOffline(false))
                qInfo("[ndi] sender is back");
        } else if (lastSeen != 0) {
            if (now - lastSeen > 2000 && !offlineFlag()) {
                exchangeOffline(true);
                qWarning().noquote() << "[ndi] SENDER GONE" << QLatin1Char('"') + QString::fromUtf8(m_name) + QLatin1Char('"')
                                     << "- the layer goes MEDIA OFFLINE";
            }
            if (now - lastSeen > 5000) {
                receiver.reset();
                lastSeen = 0;
                searchStart = now;
                continue;
            }
        }
        NdiVideoFrame frame;
        const NdiCaptureResult result = receiver->captureVideo(frame, 200);
        if (result == NdiCaptureResult::Video) {
            const bool strideFits = frame.lineStride <= 0 || frame.lineStride >= frame.width * 4;
            if (frame.data && frame.width > 0 && frame.height > 0 && strideFits && activeFlag()) {
                if (frame.frameRateD > 0)
                    m_rate = double(frame.frameRateN) / double(frame.frameRateD);
                const size_t row = size_t(frame.width) * 4;
                const size_t stride = frame.lineStride > 0 ? size_t(frame.lineStride) : row;
                m_spare.width = frame.width;
                m_spare.height = frame.height;
                m_spare.format = Rgba8;
                m_spare.rowBytes = int(row);
                if (m_spare.pixels.size() != qsizetype(row * size_t(frame.height)))
                    m_spare.pixels.resize(qsizetype(row * size_t(frame.height)));
                for (int y = 0; y < frame.height; ++y)
                    std::memcpy(m_spare.pixels.data() + row * size_t(y), frame.data + stride * size_t(y), row);
                publishFrame(m_spare);
            }
            receiver->freeVideo(frame);
        } else if (result == NdiCaptureResult::Error) {
            receiver.reset();
            lastSeen = 0;
            searchStart = nowMs();
        } else {
            // A timeout: the capture's own wait paces the loop; on the live clock it counts this much.
            sleepMs(5);
        }
    }
    receiver.reset();
    finder.reset();
    qInfo("[ndi] receiver STOPPED");
}
