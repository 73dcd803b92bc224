#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>

// One entry of the video-memory ledger: the component (the base name of its creating source
// file, "compositorengine", "compshare", ...) and what its live resources hold. Made on first
// use and never freed, so a tracker released at any time, even during process exit, finds it.
struct VramTag {
    explicit VramTag(const QByteArray &tagName) : name(tagName) {}
    VramTag(const VramTag &) = delete;
    VramTag &operator=(const VramTag &) = delete;

    const QByteArray name;
    std::atomic<qint64> liveBytes{0};
    std::atomic<int> liveObjects{0};
};

// One row of the ledger's snapshot.
struct VramAllocation {
    QByteArray tag;
    qint64 bytes = 0;
    int objects = 0;
    bool operator==(const VramAllocation &) const = default;
};
