#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstring>

// The plain records that travel through the shared-texture registry (CompShare).

// One packed region of a frame: the rectangle x, y, w, h of the frame (frame coordinates) and
// where its top-left corner lies in the shared texture (sx, sy).
struct CompShareRegionItem {
    qint32 x = 0;
    qint32 y = 0;
    qint32 w = 0;
    qint32 h = 0;
    qint32 sx = 0;
    qint32 sy = 0;
    bool operator==(const CompShareRegionItem &) const = default;
};

// What a packed frame holds: the frame (content) size and the regions packed into the texture.
struct CompShareMeta {
    qint32 contentWidth = 0;
    qint32 contentHeight = 0;
    QList<CompShareRegionItem> regions;
    bool isPacked() const { return contentWidth > 0 && contentHeight > 0; }
    bool operator==(const CompShareMeta &) const = default;
};

// The part of a frame a consumer needs: x0, y0, x1, y1 (right and bottom exclusive) of a frame of
// frameWidth x frameHeight. openShared writes back into x0..y1 the part its result holds.
struct CompShareRegion {
    qint32 x0 = 0;
    qint32 y0 = 0;
    qint32 x1 = 0;
    qint32 y1 = 0;
    qint32 frameWidth = 0;
    qint32 frameHeight = 0;
    bool operator==(const CompShareRegion &) const = default;
};

// 64-bit FNV-1a, the registry's hash for slot names and device keys.
inline quint64 compShareFnv1a(const void *data, size_t size)
{
    quint64 h = 14695981039346656037ull;
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

struct CompShareNameHash {
    size_t operator()(const QByteArray &name) const
    {
        return size_t(compShareFnv1a(name.constData(), size_t(name.size())));
    }
};

struct CompShareKeyHash {
    size_t operator()(quint64 key) const { return size_t(compShareFnv1a(&key, sizeof key)); }
};

struct CompShareIndexHash {
    size_t operator()(qint32 index) const { return size_t(compShareFnv1a(&index, sizeof index)); }
};
