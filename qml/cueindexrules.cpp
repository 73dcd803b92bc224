#include "qml/cueindexrules.h"

#include <algorithm>

int CueIndexRules::afterInsert(int idx, int at)
{
    return idx >= 0 && idx >= at ? idx + 1 : idx;
}

int CueIndexRules::afterRemove(int idx, int removed)
{
    if (idx < 0)
        return idx;
    if (idx == removed)
        return -1;
    return idx > removed ? idx - 1 : idx;
}

int CueIndexRules::afterMove(int idx, int from, int to)
{
    if (idx < 0)
        return idx;
    if (idx == from)
        return to;
    if (from < to && idx > from && idx <= to)
        return idx - 1;
    if (from > to && idx >= to && idx < from)
        return idx + 1;
    return idx;
}

std::optional<QList<int>> CueIndexRules::blockOrder(int count, QList<int> selected, int grabbed,
                                                    int target)
{
    if (target < 0 || target >= count || selected.contains(target))
        return std::nullopt;
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    QList<int> block;
    QList<int> rest;
    for (int i = 0; i < count; ++i)
        (selected.contains(i) ? block : rest).append(i);
    const bool down = target > grabbed;
    const qsizetype at = rest.indexOf(target) + (down ? 1 : 0);
    QList<int> order = rest.mid(0, at);
    order.append(block);
    order.append(rest.mid(at));
    return order;
}

QList<int> CueIndexRules::newIndexOf(const QList<int> &order)
{
    QList<int> out(order.size(), -1);
    for (qsizetype n = 0; n < order.size(); ++n) {
        const int old = order.at(n);
        if (old >= 0 && old < out.size())
            out[old] = int(n);
    }
    return out;
}
