#pragma once

#include <QList>

#include <optional>

// How row positions of the cue list move when rows are inserted, removed or moved. Positions
// name cues inside one list (the cue on air, jump targets, the editor's cue, the selection),
// so every structural change rewrites them by these rules. -1 means none and never changes.
class CueIndexRules
{
public:
    // A row inserted at `at`: positions at or above it go up by one.
    static int afterInsert(int idx, int at);
    // Row `removed` gone: it becomes -1, positions above it go down by one.
    static int afterRemove(int idx, int removed);
    // One row moved from `from` to `to`.
    static int afterMove(int idx, int from, int to);

    // The block move of the selected rows onto `target`: the old row index at every new
    // position. Nothing when the target is not a row or is itself selected.
    static std::optional<QList<int>> blockOrder(int count, QList<int> selected, int grabbed,
                                                int target);
    // The new position of every old row of such an order.
    static QList<int> newIndexOf(const QList<int> &order);
};
