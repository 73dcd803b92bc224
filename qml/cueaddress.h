#pragma once

#include <QString>

#include <optional>
#include <utility>

// Cue addresses: the tab number, "-" and the cue's number within its tab with at least two
// digits ("2-05"). Pure text rules.
class CueAddress
{
public:
    static QString pad(int n);
    static QString format(int tabNum, int cueNum);
    // "2-05", "2-5", " 1-12 " or a bare "7" (the first tab); nullopt for anything else or
    // numbers below 1.
    static std::optional<std::pair<int, int>> parse(const QString &text);
};
