#include "media/spoutsource.h"

#include "media/livemodetext.h"
#include "platform/spout/spoutapi.h"

#include <QDebug>

#include <cstring>

SpoutSource::SpoutSource(const QString &senderName)
    : LiveInputSource(QStringLiteral("spout"), senderName, Rgba8)
    , m_name(senderName.toLatin1())
{
    startThread();
}

SpoutSource::~SpoutSource()
{
    stopThread();
}

void SpoutSource::setActive(bool active)
{
    storeActive(active);
}

void SpoutSource::setEnabled(bool enabled)
{
    storeEnabled(enabled);
}

bool SpoutSource::isEnabled()
{
    return enabledFlag();
}

int64_t SpoutSource::lastArrivalTime()
{
    return usesInstalledDevice() ? LiveInputSource::lastArrivalTime() : 0;
}

QString SpoutSource::modeText()
{
    if (usesInstalledDevice())
        return deviceModeText();
    int w = 0, h = 0;
    storedSize(w, h);
    return QString::fromLatin1(liveModeText(w, h, 0.0, false));
}

void SpoutSource::run()
{
    if (runInstalledDevice())
        return;
    std::unique_ptr<SpoutDx> spout = spoutApi()->create();
    if (!spout || !spout->openDirectX11()) {
        // Offline before the line: whoever reads the line sees the input offline.
        exchangeOffline(true);
        qWarning("[spout] OpenDirectX11 FAILED");
        return;
    }
    spout->setReceiverName(m_name);
    const QString shown = m_name.isEmpty() ? QStringLiteral("(active)")
                                           : QLatin1Char('"') + QString::fromLatin1(m_name) + QLatin1Char('"');
    qInfo().noquote() << "[spout] receiver RUNNING sender=" + shown;
    int64_t lastSeen = nowMs();
    int senderW = 0;
    int senderH = 0;
    QByteArray received;
    bool closed = false;
    int connections = 0;
    while (running()) {
        if (!enabledFlag()) {
            if (!closed) {
                spout->releaseReceiver();
                closed = true;
                senderW = senderH = 0;
                received.clear();
                exchangeOffline(false);
                qInfo("[spout] receiver CLOSED by SETUP");
            }
            sleepMs(50);
            continue;
        }
        if (closed) {
            closed = false;
            lastSeen = nowMs();
            spout->setReceiverName(m_name);
        }
        const bool got = spout->receiveImage(received.isEmpty() ? nullptr : reinterpret_cast<uint8_t *>(received.data()),
                                             senderW, senderH);
        const int64_t now = nowMs();
        if (spout->isConnected()) {
            lastSeen = now;
            if (exchangeOffline(false))
                qInfo("[spout] sender is back");
        } else if (now - lastSeen > 2000 && !offlineFlag()) {
            exchangeOffline(true);
            qWarning().noquote() << "[spout] SENDER CLOSED" << QLatin1Char('"') + QString::fromLatin1(m_name) + QLatin1Char('"')
                                 << "- the layer goes MEDIA OFFLINE";
        }
        if (got) {
            if (spout->isUpdated()) {
                senderW = spout->senderWidth();
                senderH = spout->senderHeight();
                received = QByteArray(qsizetype(std::max(senderW, 0)) * std::max(senderH, 0) * 4, '\0');
                if (++connections <= 3)
                    qInfo().noquote() << "[spout] connected"
                                      << QLatin1Char('"') + QString::fromLatin1(spout->senderName()) + QLatin1Char('"')
                                      << senderW << "x" << senderH;
            } else if (spout->isFrameNew() && !received.isEmpty() && activeFlag()) {
                m_spare.width = senderW;
                m_spare.height = senderH;
                m_spare.format = Rgba8;
                m_spare.rowBytes = senderW * 4;
                if (m_spare.pixels.size() != received.size())
                    m_spare.pixels.resize(received.size());
                std::memcpy(m_spare.pixels.data(), received.constData(), size_t(received.size()));
                publishFrame(m_spare);
            }
        }
        sleepMs(3);
    }
    spout->releaseReceiver();
    qInfo("[spout] receiver STOPPED");
}
