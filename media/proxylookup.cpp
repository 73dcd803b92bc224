#include "media/proxylookup.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace
{

struct ProxyShared {
    QMutex mutex;
    ProxyMap map;
    ProxyKeySet originals;
    ProxyKeySet requests;
    ProxyKeySet playing[2];
    ProxyKeySet waiting[2];
};

ProxyShared &shared()
{
    static ProxyShared s;
    return s;
}

std::atomic<bool> g_active{false};
std::atomic<int> g_reportCounter{0};

ProxyKeySet toSet(const QByteArrayList &list)
{
    return ProxyKeySet(list.cbegin(), list.cend());
}

} // namespace

QByteArray proxySourceKey(const QString &path)
{
    // Shows travel between machines: a backslash is a separator here too. The URL prefix goes
    // before cleaning, which would fold its slashes; "file:///C:/x" keeps "C:/x", and
    // "file:///home/x" keeps its root.
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.startsWith(QLatin1String("file:///"))) {
        p = p.mid(7);
        if (p.size() >= 3 && p.at(2) == QLatin1Char(':') && p.at(1).isLetter())
            p = p.mid(1);
    }
    return QDir::cleanPath(p).toLower().toUtf8();
}

bool proxiesActive()
{
    return g_active.load(std::memory_order_acquire);
}

bool lookupProxy(const QByteArray &key, ProxyLookup &out)
{
    if (!proxiesActive())
        return false;
    QMutexLocker lock(&shared().mutex);
    const auto it = shared().map.constFind(key);
    if (it == shared().map.cend())
        return false;
    out = *it;
    return true;
}

bool proxyOriginalWanted(const QByteArray &key)
{
    QMutexLocker lock(&shared().mutex);
    return shared().originals.contains(key);
}

void requestProxy(const QByteArray &key)
{
    if (!proxiesActive())
        return;
    QMutexLocker lock(&shared().mutex);
    if (!shared().map.contains(key))
        shared().requests.insert(key);
}

void reportProxyUse(int deck, const QByteArrayList &playing, const QByteArrayList &waiting)
{
    if (deck != 0 && deck != 1)
        return;
    ProxyKeySet p = toSet(playing);
    ProxyKeySet w = toSet(waiting);
    QMutexLocker lock(&shared().mutex);
    if (shared().playing[deck] == p && shared().waiting[deck] == w)
        return;
    shared().playing[deck].swap(p);
    shared().waiting[deck].swap(w);
    g_reportCounter.fetch_add(1, std::memory_order_acq_rel);
}

void setProxiesActive(bool on)
{
    g_active.store(on, std::memory_order_release);
}

void publishProxyMap(ProxyMap map)
{
    QMutexLocker lock(&shared().mutex);
    shared().map.swap(map);
}

void publishProxyOriginals(ProxyKeySet keys)
{
    QMutexLocker lock(&shared().mutex);
    shared().originals.swap(keys);
}

void setProxyOriginalPublished(const QByteArray &key, bool on)
{
    QMutexLocker lock(&shared().mutex);
    if (on)
        shared().originals.insert(key);
    else
        shared().originals.remove(key);
}

ProxyKeySet takeProxyRequests()
{
    ProxyKeySet out;
    QMutexLocker lock(&shared().mutex);
    out.swap(shared().requests);
    return out;
}

int proxyReportCounter()
{
    return g_reportCounter.load(std::memory_order_acquire);
}

int proxyReportedState(const QByteArray &key)
{
    QMutexLocker lock(&shared().mutex);
    if (shared().waiting[0].contains(key) || shared().waiting[1].contains(key))
        return 1;
    if (shared().playing[0].contains(key) || shared().playing[1].contains(key))
        return 2;
    return 0;
}

void resetProxyLookupForTest()
{
    g_active.store(false);
    QMutexLocker lock(&shared().mutex);
    shared().map.clear();
    shared().originals.clear();
    shared().requests.clear();
    for (int d = 0; d < 2; ++d) {
        shared().playing[d].clear();
        shared().waiting[d].clear();
    }
}
