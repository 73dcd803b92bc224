#pragma once

#include <cstddef>

// The alternate signal stack of one thread: the crash handler runs on it, so a thread that
// overflowed its own stack can still be dumped. Released when the owner is destroyed.
class CrashSignalStack
{
public:
    CrashSignalStack() = default;
    ~CrashSignalStack();
    CrashSignalStack(const CrashSignalStack &) = delete;
    CrashSignalStack &operator=(const CrashSignalStack &) = delete;

    // Gives the calling thread this stack, unless it already has one (ours or another's).
    void arm();

private:
    void *m_memory = nullptr;
    std::size_t m_size = 0;
};
