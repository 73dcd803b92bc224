#pragma once

#include "engine/layerclip.h"

#include <QHash>
#include <QList>
#include <QString>

// Process-wide map from the exact text of a layer's "clips" value to its parsed clips. It holds
// only lists in which no clip inherited anything from its layer, at most 64, and is emptied
// whole when full. GUI thread only: no lock.
class ClipParseCache
{
public:
    static constexpr int kMaxEntries = 64;

    static ClipParseCache &instance();

    // Copies the cached list into *clips; false when the text is not cached.
    bool find(const QString &text, QList<LayerClip> *clips) const;
    void store(const QString &text, const QList<LayerClip> &clips);
    int size() const { return int(m_entries.size()); }
    bool contains(const QString &text) const { return m_entries.contains(text); }
    void clear() { m_entries.clear(); }

private:
    QHash<QString, QList<LayerClip>> m_entries;
};
