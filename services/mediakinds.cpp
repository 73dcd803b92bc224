#include "services/mediakinds.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace
{

struct MediaKind {
    QString word;
    QString label;
    QStringList extensions;
};

// Built on first use (thread-safe static initialisation) and read-only afterwards. The order
// of each list is the order of the patterns in every filter and glob.
const std::array<MediaKind, 4> &mediaKinds()
{
    static const std::array<MediaKind, 4> kinds = {{
        {QStringLiteral("video"),
         QStringLiteral("Video"),
         {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("avi"),
          QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("m4v")}},
        {QStringLiteral("image"),
         QStringLiteral("Images"),
         {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
          QStringLiteral("bmp"), QStringLiteral("tif"), QStringLiteral("tiff"),
          QStringLiteral("webp"), QStringLiteral("gif")}},
        {QStringLiteral("audio"),
         QStringLiteral("Audio"),
         {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"),
          QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("ogg"),
          QStringLiteral("opus")}},
        {QStringLiteral("vector"),
         QStringLiteral("Vector graphics"),
         {QStringLiteral("pdf"), QStringLiteral("ai")}},
    }};
    return kinds;
}

const MediaKind *findKind(const QString &word)
{
    for (const MediaKind &kind : mediaKinds()) {
        if (kind.word == word)
            return &kind;
    }
    return nullptr;
}

QStringList globsOf(const QStringList &extensions)
{
    QStringList globs;
    globs.reserve(extensions.size());
    for (const QString &ext : extensions)
        globs.append(QStringLiteral("*.") + ext);
    return globs;
}

QString filterEntry(const QString &label, const QStringList &extensions)
{
    return QStringLiteral("%1 (%2)").arg(label, globsOf(extensions).join(QLatin1Char(' ')));
}

constexpr int defaultListLimit = 100000;

} // namespace

const QStringList &extensionsOfKind(const QString &kind)
{
    static const QStringList none;
    const MediaKind *found = findKind(kind);
    return found ? found->extensions : none;
}

QString mediaKindLabel(const QString &kind)
{
    const MediaKind *found = findKind(kind);
    return found ? found->label : QString();
}

QStringList parseMediaKinds(const QString &kinds)
{
    const QString trimmed = kinds.trimmed();
    if (trimmed.isEmpty())
        return {QStringLiteral("video"), QStringLiteral("image"), QStringLiteral("audio")};
    QStringList words;
    for (const QString &piece : trimmed.split(QLatin1Char(','), Qt::SkipEmptyParts))
        words.append(piece.trimmed().toLower());
    return words;
}

QStringList mediaExtensionsOf(const QString &kinds)
{
    QStringList extensions;
    for (const QString &kind : parseMediaKinds(kinds))
        extensions.append(extensionsOfKind(kind));
    return extensions;
}

QString mediaGlobOf(const QString &kinds, const QString &sep)
{
    return globsOf(mediaExtensionsOf(kinds)).join(sep);
}

QStringList mediaNameFiltersOf(const QString &kinds)
{
    const QStringList words = parseMediaKinds(kinds);
    QStringList all;
    for (const QString &kind : words)
        all.append(extensionsOfKind(kind));
    // Unknown words count here: the label follows what was asked for, not what was recognised.
    QStringList filters{filterEntry(
        words.size() >= 3 ? QStringLiteral("All media") : QStringLiteral("Media"), all)};
    for (const QString &kind : words) {
        if (const MediaKind *found = findKind(kind))
            filters.append(filterEntry(found->label, found->extensions));
    }
    filters.append(QStringLiteral("All files (*)"));
    return filters;
}

QStringList mediaFilterSpec()
{
    const QString semicolon = QStringLiteral(";");
    QStringList spec{QStringLiteral("All media"),
                     mediaGlobOf(QStringLiteral("video,image,audio,vector"), semicolon)};
    for (const MediaKind &kind : mediaKinds())
        spec << kind.label << globsOf(kind.extensions).join(semicolon);
    spec << QStringLiteral("All files") << QStringLiteral("*.*");
    return spec;
}

QString mediaSuffixOf(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool isMediaPath(const QString &path)
{
    const QString suffix = mediaSuffixOf(path);
    if (suffix.isEmpty())
        return false;
    for (const char *kind : {"video", "image", "audio"}) {
        if (extensionsOfKind(QLatin1String(kind)).contains(suffix))
            return true;
    }
    return false;
}

bool isAudioPath(const QString &path)
{
    const QString suffix = mediaSuffixOf(path);
    return !suffix.isEmpty() && extensionsOfKind(QStringLiteral("audio")).contains(suffix);
}

bool isAudioExtension(const QString &ext)
{
    const QString word = ext.trimmed().toLower();
    return !word.isEmpty() && extensionsOfKind(QStringLiteral("audio")).contains(word);
}

bool isVectorPath(const QString &path)
{
    const QString suffix = mediaSuffixOf(path);
    return suffix == QLatin1String("pdf") || suffix == QLatin1String("ai") ||
           suffix == QLatin1String("eps");
}

QStringList listMediaFilesIn(const QString &dir, bool recursive, int maxCount)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return {};
    const qsizetype limit = maxCount > 0 ? maxCount : defaultListLimit;
    // Without QDir::Hidden the walk skips hidden files and does not enter hidden folders;
    // without FollowSymlinks it does not descend through links to folders.
    QDirIterator walk(dir, globsOf(mediaExtensionsOf(QString())),
                      QDir::Files | QDir::NoDotAndDotDot,
                      recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QStringList found;
    while (found.size() < limit && walk.hasNext())
        found.append(walk.next().replace(QLatin1Char('\\'), QLatin1Char('/')));
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return found;
}
