#pragma once

#include <cstddef>
#include <sys/types.h>
#include <vector>

// Stops every thread of another process under ptrace for as long as the object lives, so that
// its registers and memory can be read in one consistent state; the threads run on (with any
// signal they were about to receive) when it is destroyed.
class TracedThreads
{
public:
    explicit TracedThreads(pid_t pid);
    ~TracedThreads();
    TracedThreads(const TracedThreads &) = delete;
    TracedThreads &operator=(const TracedThreads &) = delete;

    // The stopped threads, in the order they were found.
    std::vector<pid_t> threads() const;
    bool isStopped(pid_t tid) const;

    // Reads one register set (NT_PRSTATUS, NT_PRFPREG, ...) of a stopped thread; `size` is the
    // buffer's size on entry and the set's size on return.
    bool readRegisters(pid_t tid, int noteType, void *buffer, std::size_t &size) const;

private:
    struct Tracee {
        pid_t tid = 0;
        bool stopped = false;
        bool gone = false;
        int resumeSignal = 0;
    };

    void seizeNewThreads(std::vector<pid_t> &seen);
    void waitForStops();

    pid_t m_pid;
    std::vector<Tracee> m_tracees;
};
