#include "engine/clipparsecache.h"

ClipParseCache &ClipParseCache::instance()
{
    static ClipParseCache cache;
    return cache;
}

bool ClipParseCache::find(const QString &text, QList<LayerClip> *clips) const
{
    if (m_entries.isEmpty())
        return false;
    const auto it = m_entries.constFind(text);
    if (it == m_entries.constEnd())
        return false;
    if (clips)
        *clips = it.value();
    return true;
}

void ClipParseCache::store(const QString &text, const QList<LayerClip> &clips)
{
    // Emptied whole rather than trimmed: cheap, and the working set is far below the bound.
    if (m_entries.size() >= kMaxEntries)
        m_entries.clear();
    m_entries.insert(text, clips);
}
