#pragma once

#include <QVariantList>
#include <QtGlobal>

// The process-wide NDI finder that the source lists read. It is made once, in the background at
// program start, so that senders are known when the operator first opens a list; when the NDI
// runtime cannot make it, "[ndi] find_create FAILED - the source list will stay empty" is logged
// and the next use tries again.

// Creates the finder under the finder mutex; safe from any thread.
void warmNdiFinder();
bool ndiFinderExists();
// Steady-clock milliseconds at which the finder was created, 0 before.
qint64 ndiFinderCreatedMs();
// {"name", "id": "ndi://" + name} per visible sender; waits up to 300 ms while the finder is
// younger than 2 s.
QVariantList listNdiSources();
// Forgets the finder (tests that install another runtime).
void resetNdiFinder();
