#pragma once

#include <csignal>
#include <cstdint>
#include <sys/types.h>
#include <ucontext.h>

// What the crashing thread hands to the dump writer. It lives in an anonymous shared mapping
// made before the writer was forked, so both processes see the same bytes; the crashing thread
// fills it before it wakes the writer, and the writer reads it only after the wake-up.
struct CrashRecord {
    pid_t pid = 0;      // the armed process
    pid_t threadId = 0; // the crashing thread
    int signal = 0;     // the signal the process ends with
    unsigned code = 0;  // the crash code of the note
    std::uint64_t address = 0;
    int hasSignalInfo = 0;
    siginfo_t signalInfo{};
    // The registers at the fault, so that the dump shows the faulting frame on top rather than
    // the handler waiting for the writer.
    int hasContext = 0;
#if defined(__x86_64__)
    gregset_t generalRegisters{};
    struct _libc_fpstate floatRegisters {
    };
#endif
    int dumpWritten = 0; // set by the writer before it answers
    char folder[4096] = {};
};
