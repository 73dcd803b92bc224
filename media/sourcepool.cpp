#include "media/sourcepool.h"

#include "media/ajasource.h"
#include "media/capturesource.h"
#include "media/clocksource.h"
#include "media/decklinksource.h"
#include "media/deferreddelete.h"
#include "media/iframesource.h"
#include "media/ndisource.h"
#include "media/nodestructor.h"
#include "media/solidsource.h"
#include "media/sourcepoolstate_p.h"
#include "media/spoutsource.h"
#include "media/tcsource.h"
#include "media/videodecoder.h"

#include <cstdlib>

namespace {

// Built during static initialisation and never destroyed: releases may still arrive from
// threads that outlive main's statics.
NoDestructor<SourcePoolState> g_state;

std::mutex g_makerMutex;
FrameSourceMaker g_maker;

struct Kind {
    const char *prefix;
    const char *keyPrefix;
};

// Tested in this order; the first five are the live kinds.
constexpr Kind kKinds[] = {
    {"decklink://", "live|"}, {"aja://", "live|"},   {"spout://", "live|"},
    {"ndi://", "live|"},      {"capture://", "live|"}, {"solid://", "solid|"},
    {"tc://", "tc|"},         {"clock://", "clock|"},
};
constexpr int kLiveKinds = 5;

int cardIndexOf(const QString &text)
{
    return std::atoi(text.toUtf8().constData());
}

int entryCount(const SourcePoolState &s)
{
    return int(s.entries.size());
}

} // namespace

SourcePoolState &sourcePoolState()
{
    return *g_state;
}

bool isLiveSourceUrl(const QString &url)
{
    for (int i = 0; i < kLiveKinds; ++i)
        if (url.startsWith(QLatin1String(kKinds[i].prefix)))
            return true;
    return false;
}

QString resolveSourceAlias(const QString &url)
{
    SourcePoolState &s = *g_state;
    std::lock_guard lock(s.aliasMutex);
    const auto it = s.aliases.constFind(url);
    return it == s.aliases.constEnd() ? url : it.value();
}

QString poolKeyFor(const QString &holder, const QString &resolvedUrl)
{
    for (const Kind &kind : kKinds)
        if (resolvedUrl.startsWith(QLatin1String(kind.prefix)))
            return QLatin1String(kind.keyPrefix) + resolvedUrl;
    return holder;
}

std::unique_ptr<IFrameSource> makeFrameSource(const QString &url)
{
    const auto rest = [&url](const char *prefix) { return url.mid(qsizetype(qstrlen(prefix))); };
    if (url.startsWith(QLatin1String("decklink://")))
        return std::make_unique<DeckLinkSource>(cardIndexOf(rest("decklink://")));
    if (url.startsWith(QLatin1String("aja://")))
        return std::make_unique<AjaSource>(cardIndexOf(rest("aja://")));
    if (url.startsWith(QLatin1String("spout://")))
        return std::make_unique<SpoutSource>(rest("spout://"));
    if (url.startsWith(QLatin1String("ndi://")))
        return std::make_unique<NdiSource>(rest("ndi://"));
    if (url.startsWith(QLatin1String("capture://")))
        return std::make_unique<CaptureSource>(rest("capture://"));
    if (url.startsWith(QLatin1String("solid://")))
        return std::make_unique<SolidSource>(rest("solid://"));
    if (url.startsWith(QLatin1String("tc://")))
        return std::make_unique<TcSource>(rest("tc://"));
    if (url.startsWith(QLatin1String("clock://")))
        return std::make_unique<ClockSource>(rest("clock://"));
    // Any other text names a media file; its decoder starts decoding at once.
    auto decoder = std::make_unique<VideoDecoder>();
    decoder->open(url);
    return decoder;
}

void setFrameSourceMaker(FrameSourceMaker maker)
{
    std::lock_guard lock(g_makerMutex);
    g_maker = std::move(maker);
}

std::unique_ptr<IFrameSource> makePooledSource(const QString &resolvedUrl)
{
    FrameSourceMaker maker;
    {
        std::lock_guard lock(g_makerMutex);
        maker = g_maker;
    }
    return maker ? maker(resolvedUrl) : makeFrameSource(resolvedUrl);
}

IFrameSource *acquireSource(const QString &holder, const QString &url, bool *reused)
{
    if (reused)
        *reused = false;
    const QString resolved = resolveSourceAlias(url);
    const QString key = poolKeyFor(holder, resolved);
    const bool live = key.startsWith(livePoolPrefix());

    SourcePoolState &s = *g_state;
    std::lock_guard lock(s.poolMutex);
    for (PoolEntry &entry : s.entries) {
        if (entry.key != key)
            continue;
        if (entry.refs++ == 0)
            entry.source->setActive(true);
        if (live)
            entry.holders.append(holder);
        if (reused)
            *reused = true;
        qInfo("[pool] reuse %s refs=%d by '%s' (live sources: %d)", qUtf8Printable(key), entry.refs,
              qUtf8Printable(holder), entryCount(s));
        return entry.source.get();
    }

    std::unique_ptr<IFrameSource> made = makePooledSource(resolved);
    if (!made)
        return nullptr;
    if (live && s.switchedOn.count(key) == 0)
        made->setEnabled(false); // opens, but captures nothing until SETUP switches it on
    IFrameSource *source = made.get();
    PoolEntry entry;
    entry.source = std::move(made);
    entry.refs = 1;
    entry.key = key;
    if (live)
        entry.holders.append(holder);
    s.entries.push_back(std::move(entry));
    {
        std::lock_guard keyLock(s.keyMutex);
        s.sourceKeys.insert(source, key);
    }
    qInfo("[pool] open  %s by '%s' (live sources: %d)", qUtf8Printable(key), qUtf8Printable(holder),
          entryCount(s));
    return source;
}

void releaseSource(IFrameSource *source, const QString &holder)
{
    if (!source)
        return;
    SourcePoolState &s = *g_state;
    std::unique_ptr<IFrameSource> closed;
    {
        std::lock_guard lock(s.poolMutex);
        auto it = std::find_if(s.entries.begin(), s.entries.end(),
                               [source](const PoolEntry &e) { return e.source.get() == source; });
        if (it == s.entries.end())
            return;
        if (it->key.startsWith(livePoolPrefix())) {
            it->holders.removeOne(holder);
            qInfo("[pool] release %s by '%s' refs=%d%s - still held by: %s", qUtf8Printable(it->key),
                  holder.isEmpty() ? "?" : qUtf8Printable(holder), it->refs - 1,
                  it->heldBySetup ? " (+SETUP)" : "",
                  it->holders.isEmpty() ? "nobody" : qUtf8Printable(it->holders.join(QLatin1String(", "))));
        }
        if (--it->refs > 0)
            return;
        if (it->heldBySetup) {
            it->source->setActive(false);
            return;
        }
        closed = std::move(it->source);
        const QString key = it->key;
        s.entries.erase(it);
        qInfo("[pool] close %s (live sources: %d)", qUtf8Printable(key), entryCount(s));
        std::lock_guard keyLock(s.keyMutex);
        s.sourceKeys.remove(source);
    }
    // Outside the pool mutex: the hand-over must not make acquirers wait.
    enqueueDeferredDelete(std::move(closed));
}

int liveSourceCount()
{
    return poolCountByPrefix(livePoolPrefix());
}

int heldBySetupCount()
{
    SourcePoolState &s = *g_state;
    std::lock_guard lock(s.poolMutex);
    return int(std::count_if(s.entries.begin(), s.entries.end(),
                             [](const PoolEntry &e) { return e.heldBySetup; }));
}

int poolCountByPrefix(const QString &prefix)
{
    SourcePoolState &s = *g_state;
    std::lock_guard lock(s.poolMutex);
    return int(std::count_if(s.entries.begin(), s.entries.end(),
                             [&prefix](const PoolEntry &e) { return e.key.startsWith(prefix); }));
}
