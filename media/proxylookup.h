#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QSet>
#include <QString>

// The proxy copies the store has judged, shared with the threads that compose decks. The store
// (GUI thread) publishes whole maps and sets; consumers look keys up, ask for unknown ones and
// report which keys each deck plays from a copy or waits for. Everything is process-wide.

// Numbers cross to the consumers as they are.
enum class ProxyState : int { Queued = 1, Ready = 2, Original = 3, Failed = 4 };

struct ProxyLookup {
    QString proxyPath; // filled only in state Ready
    int origWidth = 0;
    int origHeight = 0;
    int state = 0;
};

using ProxyMap = QHash<QByteArray, ProxyLookup>;
using ProxyKeySet = QSet<QByteArray>;

// Native separators as "/", cleaned, a leading "file:///" cut, lower-cased, as UTF-8.
QByteArray proxySourceKey(const QString &path);

// Consumers, any thread.
bool proxiesActive();
bool lookupProxy(const QByteArray &key, ProxyLookup &out);
bool proxyOriginalWanted(const QByteArray &key);
void requestProxy(const QByteArray &key);
// deck 0 or 1 ("progB" is 1); other values are ignored.
void reportProxyUse(int deck, const QByteArrayList &playing, const QByteArrayList &waiting);

// The store's side.
void setProxiesActive(bool on);
void publishProxyMap(ProxyMap map);
void publishProxyOriginals(ProxyKeySet keys);
void setProxyOriginalPublished(const QByteArray &key, bool on);
ProxyKeySet takeProxyRequests();
int proxyReportCounter();
// 1 when either deck waits for the key's copy, 2 when either plays it, else 0.
int proxyReportedState(const QByteArray &key);
// Back to the start-up state (tests).
void resetProxyLookupForTest();
