#include "platform/crash/crashsignalstack.h"

#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

// Room for the handler and the writer hand-over, above what the kernel needs for the signal
// frame (which grows with the CPU's vector registers).
constexpr std::size_t handlerBytes = 64 * 1024;

} // namespace

CrashSignalStack::~CrashSignalStack()
{
    if (!m_memory)
        return;
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0) {
        if (current.ss_flags & SS_ONSTACK)
            return; // still in use: leave it mapped
        if (current.ss_sp == static_cast<char *>(m_memory) + page) {
            stack_t none{};
            none.ss_flags = SS_DISABLE;
            ::sigaltstack(&none, nullptr);
        }
    }
    ::munmap(m_memory, m_size);
}

void CrashSignalStack::arm()
{
    if (m_memory)
        return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const long kernelFrame = ::sysconf(_SC_SIGSTKSZ);
    const std::size_t usable =
        (handlerBytes + std::size_t(kernelFrame > 0 ? kernelFrame : SIGSTKSZ) + page - 1) &
        ~(page - 1);
    // One inaccessible page below, so that an overflow of this stack faults instead of
    // writing over whatever lies beneath.
    const std::size_t size = usable + page;
    void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char *>(memory) + page;
    stack.ss_size = usable;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, size);
        return;
    }
    m_memory = memory;
    m_size = size;
}
