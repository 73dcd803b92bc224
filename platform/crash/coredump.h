#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

struct CrashRecord;

// Writes an ELF core file of the crashed process (record.pid) into `fd`: the process's threads
// are stopped under ptrace while their registers and memory are read, and run on afterwards.
// The crashing thread comes first and, when the record holds the registers at the fault, shows
// them. Returns false when the threads could not be stopped or the file could not be written.
bool writeCoreDump(const CrashRecord &record, int fd);

// "<module path>+0x<offset>" for an address of a process: the mapped file that holds the address
// and the address's distance from where that file is loaded; "?+0x0" when no file is mapped there.
std::string moduleOffsetText(pid_t pid, std::uint64_t address);
