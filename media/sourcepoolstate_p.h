#pragma once

#include "media/inputcc.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class IFrameSource;

// The pool's own state, shared with the live-input services beside it.
// Lock order: pinningMutex, then poolMutex, then keyMutex or aliasMutex (never both).

struct PoolEntry {
    std::unique_ptr<IFrameSource> source;
    int refs = 0;
    QString key;
    bool heldBySetup = false; // switched on in SETUP: stays open at zero references
    QStringList holders;      // live entries only, one per acquire
};

struct SourcePoolState {
    std::mutex pinningMutex;

    std::mutex poolMutex;
    std::vector<PoolEntry> entries; // in opening order
    std::set<QString> switchedOn;   // pool keys of the live inputs switched on in SETUP

    std::mutex keyMutex;
    QHash<const IFrameSource *, QString> sourceKeys;
    QHash<QString, InputCc> inputCc;   // live pool key -> correction (non-neutral only)
    QSet<QString> fullQualityPreviews; // live pool keys

    std::mutex aliasMutex;
    QHash<QString, QString> aliases;

    std::atomic<int> aliasRevision{0};
    std::atomic<int> inputCcRevision{0};
    std::atomic<int> previewRevision{0};
};

SourcePoolState &sourcePoolState();

// Makes a source through the installed maker (makeFrameSource unless a test replaced it).
std::unique_ptr<IFrameSource> makePooledSource(const QString &resolvedUrl);

inline const QString &livePoolPrefix()
{
    static const QString prefix = QStringLiteral("live|");
    return prefix;
}
