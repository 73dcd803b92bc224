#include "platform/crash/coredump.h"

#include "platform/base/uniquefd.h"
#include "platform/crash/crashrecord.h"
#include "platform/crash/tracedthreads.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string_view>
#include <sys/procfs.h>
#include <sys/user.h>
#include <unistd.h>
#include <vector>

// The dump writer runs in a process forked from a possibly multi-threaded program: it allocates
// freely (the C library's allocator survives fork) but uses no stdio streams and no Qt.

namespace
{

#if defined(__x86_64__)
constexpr Elf64_Half coreMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half coreMachine = EM_AARCH64;
#else
#error "crash dumps are written for 64-bit x86 and ARM only"
#endif

// A show machine may hold gigabytes of decoded frames; the dump keeps the stacks in any case
// and the rest of the writable memory up to these limits.
constexpr std::uint64_t maxMappingBytes = 512ull << 20;
constexpr std::uint64_t maxTotalBytes = 2048ull << 20;
constexpr std::size_t maxLoadSegments = 65000; // e_phnum is 16 bits
constexpr std::size_t copyChunkBytes = 1 << 20;
constexpr std::uint64_t stackReachBytes = 64 * 1024;

struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    char perms[5] = {};
    std::string path;
    std::uint64_t anonymousKb = 0;
    bool dontDump = false; // MADV_DONTDUMP, or device memory that must not be read
    bool dumpContent = false;
    std::uint64_t fileOffset = 0;
};

struct ThreadState {
    pid_t tid = 0;
    elf_gregset_t regs{};
    alignas(16) unsigned char fp[1024] = {};
    std::size_t fpSize = 0;
};

std::string readWholeFile(const char *path)
{
    std::string text;
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.isValid())
        return text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    return text;
}

std::string procPath(pid_t pid, const char *leaf)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), leaf);
    return path;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view nextToken(std::string_view &line)
{
    const std::size_t begin = line.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(begin);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view token = line.substr(0, end);
    line.remove_prefix(end);
    return token;
}

std::uint64_t hexValue(std::string_view text)
{
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            break;
        value = value * 16 + std::uint64_t(digit);
    }
    return value;
}

// Parses /proc/<pid>/maps, or /proc/<pid>/smaps with the per-mapping fields the dump needs.
std::vector<Mapping> parseMappings(const std::string &text)
{
    std::vector<Mapping> mappings;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string_view line(text.data() + pos, eol - pos);
        pos = eol + 1;

        std::string_view rest = line;
        const std::string_view first = nextToken(rest);
        if (first.find('-') != std::string_view::npos &&
            first.find(':') == std::string_view::npos) {
            Mapping mapping;
            const std::size_t dash = first.find('-');
            mapping.start = hexValue(first.substr(0, dash));
            mapping.end = hexValue(first.substr(dash + 1));
            const std::string_view perms = nextToken(rest);
            std::memcpy(mapping.perms, perms.data(), std::min<std::size_t>(perms.size(), 4));
            mapping.offset = hexValue(nextToken(rest));
            nextToken(rest); // device
            nextToken(rest); // inode
            const std::size_t pathBegin = rest.find_first_not_of(' ');
            if (pathBegin != std::string_view::npos)
                mapping.path.assign(rest.substr(pathBegin));
            if (startsWith(mapping.path, "/dev/") && !startsWith(mapping.path, "/dev/zero"))
                mapping.dontDump = true;
            mappings.push_back(std::move(mapping));
        } else if (!mappings.empty() && first == "Anonymous:") {
            mappings.back().anonymousKb =
                std::strtoull(std::string(nextToken(rest)).c_str(), nullptr, 10);
        } else if (!mappings.empty() && first == "VmFlags:") {
            for (std::string_view flag = nextToken(rest); !flag.empty(); flag = nextToken(rest))
                if (flag == "dd" || flag == "io" || flag == "pf")
                    mappings.back().dontDump = true;
        }
    }
    return mappings;
}

// Which memory goes into the dump: what the kernel's default core filter keeps, that is
// anonymous memory, anonymous shared memory and the written pages of private file mappings.
// Read-only file contents stay out: the debugger reads them from the files themselves.
bool wantsContent(const Mapping &mapping)
{
    if (mapping.perms[0] != 'r' || mapping.dontDump)
        return false;
    const std::string_view path = mapping.path;
    if (startsWith(path, "[vvar") || path == "[vsyscall]")
        return false;
    if (path.empty() || path[0] == '[')
        return true;
    if (mapping.perms[3] == 's')
        return endsWith(path, " (deleted)") || startsWith(path, "/SYSV");
    return mapping.anonymousKb > 0;
}

std::uint64_t stackPointerOf(const elf_gregset_t &regs)
{
    user_regs_struct user{};
    static_assert(sizeof user == sizeof regs);
    std::memcpy(&user, &regs, sizeof user);
#if defined(__x86_64__)
    return user.rsp;
#else
    return user.sp;
#endif
}

void applyFaultContext(elf_gregset_t &regs, ThreadState &thread, const CrashRecord &record)
{
#if defined(__x86_64__)
    if (!record.hasContext)
        return;
    user_regs_struct user{};
    std::memcpy(&user, &regs, sizeof user);
    const greg_t *g = record.generalRegisters;
    user.r8 = g[REG_R8];
    user.r9 = g[REG_R9];
    user.r10 = g[REG_R10];
    user.r11 = g[REG_R11];
    user.r12 = g[REG_R12];
    user.r13 = g[REG_R13];
    user.r14 = g[REG_R14];
    user.r15 = g[REG_R15];
    user.rdi = g[REG_RDI];
    user.rsi = g[REG_RSI];
    user.rbp = g[REG_RBP];
    user.rbx = g[REG_RBX];
    user.rdx = g[REG_RDX];
    user.rax = g[REG_RAX];
    user.rcx = g[REG_RCX];
    user.rsp = g[REG_RSP];
    user.rip = g[REG_RIP];
    user.eflags = g[REG_EFL];
    user.orig_rax = ~0ull; // not in a system call
    std::memcpy(&regs, &user, sizeof user);
    static_assert(sizeof record.floatRegisters == sizeof(user_fpregs_struct));
    std::memcpy(thread.fp, &record.floatRegisters, sizeof record.floatRegisters);
    thread.fpSize = sizeof record.floatRegisters;
#else
    (void)regs;
    (void)thread;
    (void)record;
#endif
}

void appendBytes(std::vector<char> &out, const void *data, std::size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void padTo4(std::vector<char> &out)
{
    out.resize((out.size() + 3) & ~std::size_t(3), '\0');
}

void appendNote(std::vector<char> &out, Elf64_Word type, const void *desc, std::size_t size)
{
    static constexpr char name[] = "CORE";
    Elf64_Nhdr header{};
    header.n_namesz = sizeof name;
    header.n_descsz = Elf64_Word(size);
    header.n_type = type;
    appendBytes(out, &header, sizeof header);
    appendBytes(out, name, sizeof name);
    padTo4(out);
    appendBytes(out, desc, size);
    padTo4(out);
}

struct ProcessIds {
    char state = 'R';
    int ppid = 0;
    int pgrp = 0;
    int sid = 0;
    unsigned long flags = 0;
    int nice = 0;
};

ProcessIds readProcessIds(pid_t pid)
{
    ProcessIds ids;
    const std::string stat = readWholeFile(procPath(pid, "stat").c_str());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return ids;
    // Fields after the command name: state ppid pgrp session tty tpgid flags ... nice (19th).
    std::string_view rest(stat);
    rest.remove_prefix(close + 1);
    std::vector<std::string> fields;
    for (std::string_view token = nextToken(rest); !token.empty(); token = nextToken(rest))
        fields.emplace_back(token);
    if (fields.size() < 17)
        return ids;
    ids.state = fields[0].empty() ? 'R' : fields[0][0];
    ids.ppid = std::atoi(fields[1].c_str());
    ids.pgrp = std::atoi(fields[2].c_str());
    ids.sid = std::atoi(fields[3].c_str());
    ids.flags = std::strtoul(fields[6].c_str(), nullptr, 10);
    ids.nice = std::atoi(fields[16].c_str());
    return ids;
}

elf_prpsinfo processInfo(pid_t pid, const ProcessIds &ids)
{
    elf_prpsinfo info{};
    static constexpr char states[] = "RSDTZW";
    const char *state = std::strchr(states, ids.state);
    info.pr_state = state ? char(state - states) : 0;
    info.pr_sname = ids.state;
    info.pr_zomb = ids.state == 'Z';
    info.pr_nice = char(ids.nice);
    info.pr_flag = ids.flags;
    info.pr_uid = ::getuid();
    info.pr_gid = ::getgid();
    info.pr_pid = pid;
    info.pr_ppid = ids.ppid;
    info.pr_pgrp = ids.pgrp;
    info.pr_sid = ids.sid;
    std::string comm = readWholeFile(procPath(pid, "comm").c_str());
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    std::strncpy(info.pr_fname, comm.c_str(), sizeof info.pr_fname - 1);
    std::string args = readWholeFile(procPath(pid, "cmdline").c_str());
    while (!args.empty() && args.back() == '\0')
        args.pop_back();
    std::replace(args.begin(), args.end(), '\0', ' ');
    std::strncpy(info.pr_psargs, args.c_str(), sizeof info.pr_psargs - 1);
    return info;
}

// The NT_FILE note: which file backs which address range, so that the debugger finds the
// program and its libraries without the dynamic linker's lists.
std::vector<char> mappedFilesNote(const std::vector<Mapping> &mappings, std::uint64_t pageSize)
{
    std::vector<const Mapping *> files;
    // Anonymous shared memory shows a path too, but there is no file to open.
    for (const Mapping &mapping : mappings)
        if (!mapping.path.empty() && mapping.path[0] == '/' &&
            !startsWith(mapping.path, "/dev/zero") && !startsWith(mapping.path, "/SYSV"))
            files.push_back(&mapping);
    std::vector<char> desc;
    const std::uint64_t header[2] = {files.size(), pageSize};
    appendBytes(desc, header, sizeof header);
    for (const Mapping *mapping : files) {
        const std::uint64_t entry[3] = {mapping->start, mapping->end, mapping->offset / pageSize};
        appendBytes(desc, entry, sizeof entry);
    }
    for (const Mapping *mapping : files)
        appendBytes(desc, mapping->path.c_str(), mapping->path.size() + 1);
    return desc;
}

bool writeAt(int fd, const void *data, std::size_t size, off_t offset)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

// Copies one mapping from the process's memory; pages that cannot be read are left as zeros.
bool copyMemory(int memFd, int outFd, const Mapping &mapping, std::vector<char> &buffer,
                std::uint64_t pageSize)
{
    const std::uint64_t size = mapping.end - mapping.start;
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), size - done));
        ssize_t n = ::pread(memFd, buffer.data(), want, off_t(mapping.start + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            n = ssize_t(std::min<std::uint64_t>(pageSize, want));
            std::memset(buffer.data(), 0, std::size_t(n));
        }
        if (!writeAt(outFd, buffer.data(), std::size_t(n), off_t(mapping.fileOffset + done)))
            return false;
        done += std::uint64_t(n);
    }
    return true;
}

} // namespace

bool writeCoreDump(const CrashRecord &record, int fd)
{
    const pid_t pid = record.pid;
    const std::uint64_t pageSize = std::uint64_t(::sysconf(_SC_PAGESIZE));
    TracedThreads traced(pid);
    if (!traced.isStopped(record.threadId))
        return false;

    // The crashing thread first: the debugger takes the first thread as the current one.
    std::vector<pid_t> order = traced.threads();
    std::stable_partition(order.begin(), order.end(),
                          [&record](pid_t tid) { return tid == record.threadId; });
    std::vector<ThreadState> threads;
    threads.reserve(order.size());
    for (const pid_t tid : order) {
        ThreadState thread;
        thread.tid = tid;
        std::size_t size = sizeof thread.regs;
        if (!traced.readRegisters(tid, NT_PRSTATUS, &thread.regs, size)) {
            if (tid == record.threadId)
                return false;
            continue;
        }
        size = sizeof thread.fp;
        if (traced.readRegisters(tid, NT_PRFPREG, thread.fp, size))
            thread.fpSize = size;
        if (tid == record.threadId)
            applyFaultContext(thread.regs, thread, record);
        threads.push_back(thread);
    }

    std::vector<Mapping> mappings = parseMappings(readWholeFile(procPath(pid, "smaps").c_str()));
    if (mappings.empty())
        return false;
    if (mappings.size() > maxLoadSegments)
        mappings.resize(maxLoadSegments);

    const ProcessIds ids = readProcessIds(pid);
    std::vector<char> notes;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const ThreadState &thread = threads[i];
        elf_prstatus status{};
        const bool crashed = thread.tid == record.threadId;
        status.pr_info.si_signo = crashed ? record.signal : 0;
        status.pr_info.si_code = crashed && record.hasSignalInfo ? record.signalInfo.si_code : 0;
        status.pr_cursig = short(crashed ? record.signal : 0);
        status.pr_pid = thread.tid;
        status.pr_ppid = ids.ppid;
        status.pr_pgrp = ids.pgrp;
        status.pr_sid = ids.sid;
        std::memcpy(&status.pr_reg, &thread.regs, sizeof status.pr_reg);
        status.pr_fpvalid = thread.fpSize > 0;
        appendNote(notes, NT_PRSTATUS, &status, sizeof status);
        if (i == 0) {
            const elf_prpsinfo info = processInfo(pid, ids);
            appendNote(notes, NT_PRPSINFO, &info, sizeof info);
            if (crashed && record.hasSignalInfo)
                appendNote(notes, NT_SIGINFO, &record.signalInfo, sizeof record.signalInfo);
            const std::string auxv = readWholeFile(procPath(pid, "auxv").c_str());
            if (!auxv.empty())
                appendNote(notes, NT_AUXV, auxv.data(), auxv.size());
            const std::vector<char> files = mappedFilesNote(mappings, pageSize);
            appendNote(notes, NT_FILE, files.data(), files.size());
        }
        if (thread.fpSize > 0)
            appendNote(notes, NT_PRFPREG, thread.fp, thread.fpSize);
    }

    // Stacks always go in; the rest of the memory while the limits allow.
    std::uint64_t total = 0;
    for (Mapping &mapping : mappings) {
        if (!wantsContent(mapping))
            continue;
        const std::uint64_t size = mapping.end - mapping.start;
        // An overflowed stack pointer lies in the guard page just below its stack.
        const bool holdsStack = std::any_of(threads.begin(), threads.end(), [&](const auto &t) {
            const std::uint64_t sp = stackPointerOf(t.regs);
            return sp < mapping.end && sp + stackReachBytes > mapping.start;
        });
        if (holdsStack || (size <= maxMappingBytes && total + size <= maxTotalBytes)) {
            mapping.dumpContent = true;
            total += size;
        }
    }

    const std::size_t phnum = 1 + mappings.size();
    const std::uint64_t notesOffset = sizeof(Elf64_Ehdr) + phnum * sizeof(Elf64_Phdr);
    std::uint64_t dataOffset = (notesOffset + notes.size() + pageSize - 1) & ~(pageSize - 1);

    std::vector<Elf64_Phdr> headers(phnum);
    headers[0].p_type = PT_NOTE;
    headers[0].p_offset = notesOffset;
    headers[0].p_filesz = notes.size();
    headers[0].p_align = 4;
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        Mapping &mapping = mappings[i];
        Elf64_Phdr &header = headers[i + 1];
        header.p_type = PT_LOAD;
        header.p_vaddr = mapping.start;
        header.p_memsz = mapping.end - mapping.start;
        header.p_align = pageSize;
        header.p_flags = (mapping.perms[0] == 'r' ? PF_R : 0) |
                         (mapping.perms[1] == 'w' ? PF_W : 0) |
                         (mapping.perms[2] == 'x' ? PF_X : 0);
        header.p_offset = dataOffset;
        if (mapping.dumpContent) {
            mapping.fileOffset = dataOffset;
            header.p_filesz = header.p_memsz;
            dataOffset += header.p_memsz;
        }
    }

    Elf64_Ehdr elf{};
    std::memcpy(elf.e_ident, ELFMAG, SELFMAG);
    elf.e_ident[EI_CLASS] = ELFCLASS64;
    elf.e_ident[EI_DATA] = ELFDATA2LSB;
    elf.e_ident[EI_VERSION] = EV_CURRENT;
    elf.e_ident[EI_OSABI] = ELFOSABI_NONE;
    elf.e_type = ET_CORE;
    elf.e_machine = coreMachine;
    elf.e_version = EV_CURRENT;
    elf.e_phoff = sizeof(Elf64_Ehdr);
    elf.e_ehsize = sizeof(Elf64_Ehdr);
    elf.e_phentsize = sizeof(Elf64_Phdr);
    elf.e_phnum = Elf64_Half(phnum);

    if (!writeAt(fd, &elf, sizeof elf, 0) ||
        !writeAt(fd, headers.data(), headers.size() * sizeof(Elf64_Phdr), off_t(elf.e_phoff)) ||
        !writeAt(fd, notes.data(), notes.size(), off_t(notesOffset)))
        return false;

    UniqueFd memory(::open(procPath(pid, "mem").c_str(), O_RDONLY | O_CLOEXEC));
    if (!memory.isValid())
        return false;
    std::vector<char> buffer(copyChunkBytes);
    for (const Mapping &mapping : mappings)
        if (mapping.dumpContent && !copyMemory(memory.get(), fd, mapping, buffer, pageSize))
            return false;
    // A file that ends in a hole still has its full length.
    return ::ftruncate(fd, off_t(dataOffset)) == 0;
}

std::string moduleOffsetText(pid_t pid, std::uint64_t address)
{
    const std::vector<Mapping> mappings =
        parseMappings(readWholeFile(procPath(pid, "maps").c_str()));
    std::string path = "?";
    std::uint64_t offset = 0;
    const auto holder = std::find_if(mappings.begin(), mappings.end(), [address](const Mapping &m) {
        return address >= m.start && address < m.end;
    });
    if (holder != mappings.end() && !holder->path.empty() && holder->path[0] == '/') {
        // The module's base is where the file's start is mapped; its other segments lie above.
        std::uint64_t base = holder->start - holder->offset;
        for (const Mapping &mapping : mappings) {
            if (mapping.path == holder->path && mapping.offset == 0) {
                base = mapping.start;
                break;
            }
        }
        path = holder->path;
        offset = address - base;
    }
    char text[64];
    std::snprintf(text, sizeof text, "+0x%llX", static_cast<unsigned long long>(offset));
    return path + text;
}
