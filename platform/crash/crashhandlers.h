#pragma once

#include <QString>

// Crash handlers: every fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) and an
// uncaught exception leave a core dump ("zomo-crash-<stamp>.dmp", an ELF core file) and a
// three-line note (".txt") in the log folder. The dump is written by a helper process forked
// when the handlers are armed, because a process cannot trace itself.

// Crash codes written into the note for the causes that have no signal-specific code.
inline constexpr unsigned zmCrashCodeAbort = 0xE0000AB0u;
inline constexpr unsigned zmCrashCodePurecall = 0xE0000AB1u;
inline constexpr unsigned zmCrashCodeInvalidParameter = 0xE0000AB2u;
// The codes of the notes for the other causes, as the system reports them.
inline constexpr unsigned zmCrashCodeAccessViolation = 0xC0000005u;    // SIGSEGV, SIGBUS
inline constexpr unsigned zmCrashCodeIllegalInstruction = 0xC000001Du; // SIGILL
inline constexpr unsigned zmCrashCodeIntegerDivide = 0xC0000094u;      // SIGFPE
inline constexpr unsigned zmCrashCodeIntegerOverflow = 0xC0000095u;    // SIGFPE, overflow trap
inline constexpr unsigned zmCrashCodeStackOverflow = 0xC00000FDu;      // SIGSEGV on the stack guard
inline constexpr unsigned zmCrashCodeCppException = 0xE06D7363u;       // uncaught C++ exception

// Arms everything once: the dump-writer process, the alternate signal stacks, the handlers
// and the terminate handler; prunes the dumps to the newest 5. Nothing when the folder is
// empty or missing, or when already armed.
// Call it from the main thread, early, before the program starts other threads: the writer is
// forked here and only the calling thread gets an alternate signal stack.
void installCrashHandlers(const QString &logFolder);

// Deletes the oldest "zomo-crash-*.dmp" files (and their notes) so that `keep` remain;
// returns the number of dumps deleted. A dump that resists deletion is passed over.
int pruneCrashDumps(const QString &folder, int keep);

// Provokes a crash: "abort", "throw" (an uncaught exception), or any other word a bad write.
// An empty kind returns.
void crashProbe(const QString &kind);

// True while our handler is still the one installed for every crash signal and as the
// terminate handler; asking changes nothing.
bool crashFilterStillArmed();
void rearmCrashFilter();

// Arms a signal handler on an alternate stack for the calling thread; threads the program
// starts call it so that a stack overflow on them is dumped too. The stack is released when
// the thread ends.
void armCrashStackForThisThread();

// The dump writer's process id, or 0 when none was started.
qint64 crashDumpWriterProcessId();
