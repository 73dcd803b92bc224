#pragma once

#include "platform/base/uniquefd.h"

#include <QString>

#include <memory>

// A media file held open while it plays, so that nothing replaces or deletes it under the
// player. Linux lets rename replace an open file, so the lock is our own: a process-wide
// registry of held paths that moveFileReplace, copy and remove consult, plus flock() on the
// open descriptor so that other processes honouring flock see it too.
class ShareLock
{
public:
    // Shared: others may read but not replace or delete (a playing file). Exclusive: others
    // may not even read (a handle opened without sharing).
    enum class Mode { Shared, Exclusive };

    ShareLock() = default;
    ~ShareLock();
    ShareLock(const ShareLock &) = delete;
    ShareLock &operator=(const ShareLock &) = delete;

    // Opens the existing file read-only and takes the lock; false (errno kept) when the file
    // cannot be opened or another holder's lock conflicts.
    bool open(const QString &path, Mode mode);
    void close();
    bool isOpen() const { return m_fd.isValid(); }
    QString path() const { return m_key; }
    int error() const { return m_error; }

    // Whether a lock held by anyone forbids replacing or deleting path.
    static bool blocksReplace(const QString &path);
    // Whether an exclusive lock held by anyone forbids reading path.
    static bool blocksRead(const QString &path);

private:
    UniqueFd m_fd;
    int m_error = 0;
    Mode m_mode = Mode::Shared;
    QString m_key;
};

// The player's side: a shared lock on the file it plays, or null (with one "[dec]" warning)
// when the file cannot be locked; playback goes on without it. The generation tag and a
// pending replacement are resolved by the caller first.
std::unique_ptr<ShareLock> openWithShareLock(const QByteArray &utf8Path);
void closeShareLock(std::unique_ptr<ShareLock> &lock);
