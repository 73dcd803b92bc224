#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <sys/procfs.h>
#include <sys/user.h>
#include <vector>

// What the tests read back from an ELF core file.
struct CoreFile {
    struct MappedFile {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t pageOffset = 0;
        QByteArray path;
    };

    bool valid = false;
    Elf64_Ehdr header{};
    std::vector<Elf64_Phdr> loads;
    std::vector<elf_prstatus> threads; // in note order
    std::vector<MappedFile> files;
    int noteSegments = 0;
    bool hasProcessInfo = false;
    bool hasAuxv = false;
    bool hasSignalInfo = false;
    int floatRegisterSets = 0;

    static std::uint64_t stackPointer(const elf_prstatus &status)
    {
        user_regs_struct regs{};
        std::memcpy(&regs, &status.pr_reg, sizeof regs);
#if defined(__x86_64__)
        return regs.rsp;
#else
        return regs.sp;
#endif
    }

    static std::uint64_t instructionPointer(const elf_prstatus &status)
    {
        user_regs_struct regs{};
        std::memcpy(&regs, &status.pr_reg, sizeof regs);
#if defined(__x86_64__)
        return regs.rip;
#else
        return regs.pc;
#endif
    }

    // True when a segment with contents in the file covers the address.
    bool dumps(std::uint64_t address) const
    {
        for (const Elf64_Phdr &load : loads)
            if (address >= load.p_vaddr && address < load.p_vaddr + load.p_filesz)
                return true;
        return false;
    }

    // Where the file is loaded: its first mapping from file offset 0.
    std::uint64_t loadBase(const QByteArray &path) const
    {
        for (const MappedFile &file : files)
            if (file.path == path && file.pageOffset == 0)
                return file.start;
        return 0;
    }

    static CoreFile read(const QString &path)
    {
        CoreFile core;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return core;
        const QByteArray data = file.readAll();
        const auto fits = [&data](std::uint64_t offset, std::uint64_t size) {
            return offset <= std::uint64_t(data.size()) &&
                   size <= std::uint64_t(data.size()) - offset;
        };
        if (!fits(0, sizeof(Elf64_Ehdr)))
            return core;
        std::memcpy(&core.header, data.constData(), sizeof core.header);
        if (std::memcmp(core.header.e_ident, ELFMAG, SELFMAG) != 0 ||
            core.header.e_ident[EI_CLASS] != ELFCLASS64 ||
            core.header.e_phentsize != sizeof(Elf64_Phdr) ||
            !fits(core.header.e_phoff, std::uint64_t(core.header.e_phnum) * sizeof(Elf64_Phdr)))
            return core;
        for (int i = 0; i < core.header.e_phnum; ++i) {
            Elf64_Phdr segment{};
            std::memcpy(&segment, data.constData() + core.header.e_phoff + i * sizeof segment,
                        sizeof segment);
            if (segment.p_filesz > 0 && !fits(segment.p_offset, segment.p_filesz))
                return core;
            if (segment.p_type == PT_LOAD)
                core.loads.push_back(segment);
            else if (segment.p_type == PT_NOTE && core.readNotes(data, segment))
                ++core.noteSegments;
        }
        core.valid = true;
        return core;
    }

private:
    bool readNotes(const QByteArray &data, const Elf64_Phdr &segment)
    {
        const char *at = data.constData() + segment.p_offset;
        const char *end = at + segment.p_filesz;
        const auto align4 = [](std::uint64_t n) { return (n + 3) & ~std::uint64_t(3); };
        while (at + sizeof(Elf64_Nhdr) <= end) {
            Elf64_Nhdr note{};
            std::memcpy(&note, at, sizeof note);
            const char *desc = at + sizeof note + align4(note.n_namesz);
            if (desc + note.n_descsz > end)
                return false;
            switch (note.n_type) {
            case NT_PRSTATUS:
                if (note.n_descsz == sizeof(elf_prstatus)) {
                    elf_prstatus status{};
                    std::memcpy(&status, desc, sizeof status);
                    threads.push_back(status);
                }
                break;
            case NT_PRPSINFO:
                hasProcessInfo = note.n_descsz == sizeof(elf_prpsinfo);
                break;
            case NT_AUXV:
                hasAuxv = note.n_descsz > 0;
                break;
            case NT_SIGINFO:
                hasSignalInfo = note.n_descsz == sizeof(siginfo_t);
                break;
            case NT_PRFPREG:
                ++floatRegisterSets;
                break;
            case NT_FILE:
                readFiles(desc, note.n_descsz);
                break;
            default:
                break;
            }
            at = desc + align4(note.n_descsz);
        }
        return true;
    }

    void readFiles(const char *desc, std::uint64_t size)
    {
        if (size < 16)
            return;
        std::uint64_t count = 0;
        std::memcpy(&count, desc, 8);
        if (16 + count * 24 > size)
            return;
        const char *name = desc + 16 + count * 24;
        const char *end = desc + size;
        for (std::uint64_t i = 0; i < count && name < end; ++i) {
            MappedFile file;
            std::memcpy(&file.start, desc + 16 + i * 24, 8);
            std::memcpy(&file.end, desc + 16 + i * 24 + 8, 8);
            std::memcpy(&file.pageOffset, desc + 16 + i * 24 + 16, 8);
            file.path = QByteArray(name, int(strnlen(name, std::size_t(end - name))));
            name += file.path.size() + 1;
            files.push_back(file);
        }
    }
};
