#pragma once

#include <QString>

// Identities of cues and cue tabs: "C", the time in milliseconds and a random number below
// 1000000, both in lower-case base 36. Made without looking at the existing ones; clashes are
// repaired where a list is checked.
class CueIdentity
{
public:
    static QString make(qint64 nowMs, int random);
    static QString generate();
};
