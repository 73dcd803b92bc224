// Preloaded into the ThreadSanitizer run of the tests (scripts/test --tsan).
//
// Qt starts programs through clone(CLONE_VM | CLONE_VFORK). GCC 12's ThreadSanitizer takes that
// child for a fork and prepares it as one, in memory it shares with the parent: from the first
// started program on, the parent reports no race at all (or dies as "after a multi-threaded
// fork"). Such a child only sets up and calls exec, so it is handed to the C library directly;
// every other clone still goes through the sanitizer.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*CloneFunction)(int (*)(void *), void *, int, void *, ...);

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    // The optional arguments are passed on as they came; clone reads them only where the flags
    // ask for them.
    va_list rest;
    va_start(rest, arg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);

    static CloneFunction library;
    static CloneFunction next;
    if (!library) {
        next = (CloneFunction)dlsym(RTLD_NEXT, "clone");
        library = (CloneFunction)dlsym(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "clone");
    }
    const int vforkLike = (flags & CLONE_VM) && (flags & CLONE_VFORK);
    return (vforkLike ? library : next)(fn, stack, flags, arg, parentTid, tls, childTid);
}
