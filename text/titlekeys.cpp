#include "text/titlekeys.h"

#include "text/titleimage.h"

QByteArray titleImageKey(const TextStyle &style, int canvasW, int canvasH)
{
    QByteArray k = style.key.toUtf8();
    k += '|';
    k += QByteArray::number(canvasW);
    k += 'x';
    k += QByteArray::number(canvasH);
    return k;
}

QByteArray titleRasterKey(const TextStyle &style, int canvasW, int canvasH)
{
    QByteArray k = titleImageKey(style, canvasW, canvasH);
    k += "|A";
    const int levels = style.blurLevelCount();
    if (levels > 0) {
        k += 'B';
        k += QByteArray::number(levels);
    }
    return k;
}

QByteArray titleCacheKey(const TextStyle &style, int canvasW, int canvasH)
{
    return style.usesGlyphAtlas() ? titleRasterKey(style, canvasW, canvasH)
                                  : titleImageKey(style, canvasW, canvasH);
}

bool startsWithKeyPrefix(const QByteArray &cacheKey, const QString &titleKey)
{
    const QByteArray prefix = titleKey.toUtf8() + '|';
    return cacheKey.size() > prefix.size() && cacheKey.startsWith(prefix);
}

bool anyBoxedAtlasTitle(const QList<TextStyle> &styles)
{
    for (const TextStyle &s : styles) {
        if (s.boxopacity > 0.0 && s.usesGlyphAtlas())
            return true;
    }
    return false;
}

QList<TextStyle> expandBoxOnlyTitles(const QList<TextStyle> &styles)
{
    QList<TextStyle> out;
    out.reserve(styles.size());
    for (const TextStyle &s : styles) {
        if (s.boxopacity > 0.0 && s.usesGlyphAtlas())
            out.append(boxOnlyCopy(s));
        out.append(s);
    }
    return out;
}
