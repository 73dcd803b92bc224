#include "engine/prewarm.h"

#include "core/processswitches.h"
#include "engine/decklayerblock.h"
#include "engine/layerclock.h"
#include "engine/renderthreadstate.h"
#include "engine/sourcebinding.h"
#include "media/iframesource.h"
#include "media/sourcepool.h"

#include <QSet>

#include <atomic>

namespace
{

bool isLiveUrl(const QByteArray &url)
{
    return url.startsWith("capture://") || url.startsWith("decklink://") ||
           url.startsWith("aja://") || url.startsWith("spout://") || url.startsWith("ndi://");
}

void logSwitchedOffOnce()
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        qInfo("[precache] OFF (ZOMO_NO_PREWARM)");
}

} // namespace

Prewarm::~Prewarm()
{
    releaseAll();
}

bool Prewarm::switchedOffByEnvironment()
{
    static const bool off = envSwitchOn("ZOMO_NO_PREWARM");
    return off;
}

Prewarm::WantedList Prewarm::wantedSources(const PrewarmSlot (&cued)[2])
{
    WantedList wanted;
    QSet<QString> taken;
    for (const PrewarmSlot &slot : cued) {
        const int count = DeckLayerBlock::slotCount(slot.packed);
        if (count <= 0 || slot.deckKey.isEmpty())
            continue;
        QHash<QByteArray, int> uses;
        for (int i = 0; i < count; ++i) {
            const QByteArray url = DeckLayerBlock::sourceAt(slot.srcs, i);
            if (!url.isEmpty())
                ++uses[url];
        }
        for (int i = 0; i < count; ++i) {
            const QByteArray url = DeckLayerBlock::sourceAt(slot.srcs, i);
            if (url.isEmpty() || isLiveUrl(url))
                continue;
            // The slot reader turns a speed of 0 into 1, as the binder does.
            const DeckSlot s = DeckLayerBlock::slotAt(slot.packed, i);
            const QString urlText = QString::fromUtf8(url);
            const QString holder =
                SourceBinding::holderNameFor(slot.deckKey, urlText, uses.value(url) > 1,
                                             s.clipStart, s.sourceIn, s.speed, s.loop);
            if (taken.contains(holder))
                continue;
            taken.insert(holder);
            const double start = layerSourceTime(s.clipStart, s.clipStart, s.clipLen, s.sourceIn,
                                                 s.speed, s.loop, 0.0, 0.0);
            wanted.append({holder, Wanted{urlText, start}});
        }
    }
    return wanted;
}

void Prewarm::prewarmSources(EngineState &state, const PrewarmSlot (&cued)[2])
{
    const bool off = m_switchedOff ? *m_switchedOff : switchedOffByEnvironment();
    WantedList wanted;
    if (off)
        logSwitchedOffOnce();
    else
        wanted = wantedSources(cued);

    QSet<QString> wantedNames;
    for (const auto &entry : wanted)
        wantedNames.insert(entry.first);

    for (auto it = m_sources.begin(); it != m_sources.end();) {
        if (wantedNames.contains(it.key())) {
            ++it;
            continue;
        }
        // Paused on the way out: a source the binder does not also hold stops decoding at once.
        // One the binder holds under the same name keeps playing on air with its own reference.
        SourceBinding::queueSourceRelease(state, it.value(), true, QString());
        it = m_sources.erase(it);
    }

    for (const auto &[holder, want] : wanted) {
        if (m_sources.contains(holder))
            continue;
        bool warm = false;
        IFrameSource *source = acquireSource(holder, want.url, &warm);
        if (!source)
            continue; // tried again at the next run
        if (!warm) {
            source->setWarming(true);
            source->setPaused(true);
            source->seek(want.start);
            if (diagLog.load())
                qInfo("[precache] warm %s @%.2f", qUtf8Printable(holder), want.start);
        }
        m_sources.insert(holder, source);
    }
}

bool Prewarm::runIfChanged(EngineState &state)
{
    PrewarmSlot copies[2];
    {
        CommandInbox &inbox = state.inbox;
        QMutexLocker lock(&inbox.mutex);
        if (!inbox.prewarmChanged)
            return false;
        copies[0] = inbox.prewarm[0];
        copies[1] = inbox.prewarm[1];
        inbox.prewarmChanged = false;
    }
    prewarmSources(state, copies);
    return true;
}

void Prewarm::releaseAll()
{
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it)
        releaseSource(it.value(), it.key());
    m_sources.clear();
}
