#pragma once

struct CrashRecord;

// The body of the dump-writer process, forked from the program when the crash handlers are
// armed. It keeps only its end of the channel to the program, sleeps until a crash wakes it
// (one byte) or the program ends (end of file), writes the dump and the note of the crash,
// answers with one byte and exits. Never returns.
[[noreturn]] void runCrashDumpWriter(CrashRecord *record, int channelFd, bool dieWithForkingThread);

// Writes "<base>.dmp" and "<base>.txt" for the crash in the record into its folder, named after
// the local time now; sets record.dumpWritten.
void writeCrashFiles(CrashRecord &record);
