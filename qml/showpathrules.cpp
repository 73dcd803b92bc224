#include "qml/showpathrules.h"

#include "media/reloadgeneration.h"
#include "qml/jsonrewrite.h"
#include "services/pathtools.h"

namespace
{

bool isPathField(QStringView key)
{
    return key == QLatin1String("src") || key == QLatin1String("audioSrc");
}

// The visitor that maps the path fields of the items of one list (layers or clips).
std::optional<QString> mapField(const JsonRewrite::Path &path, QStringView raw,
                                const ShowPathRules::Map &fn)
{
    if (path.size() != 2 || path.at(0) != QLatin1String("[]") || !isPathField(path.at(1)) ||
        raw.isEmpty() || raw.front() != u'"')
        return std::nullopt;
    const std::optional<QString> text = JsonRewrite::unquote(raw);
    if (!text)
        return std::nullopt;
    const QString mapped = fn(*text);
    if (mapped == *text)
        return std::nullopt;
    return JsonRewrite::quote(mapped);
}

// Case-blind search that jumps from one occurrence of the needle's first letter to the next.
bool containsNoCase(QStringView hay, QStringView needle)
{
    if (needle.isEmpty())
        return true;
    const QChar lower = needle.front().toLower();
    const QChar upper = needle.front().toUpper();
    for (const QChar first : {lower, upper}) {
        for (qsizetype at = hay.indexOf(first); at >= 0; at = hay.indexOf(first, at + 1)) {
            if (hay.mid(at, needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
                return true;
        }
        if (lower == upper)
            break;
    }
    return false;
}

} // namespace

bool ShowPathRules::isAbsolute(const QString &path)
{
    return path.contains(QLatin1String("://")) || path.startsWith(QLatin1String("file:")) ||
           path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) ||
           (path.size() > 1 && path.at(1) == QLatin1Char(':'));
}

QString ShowPathRules::toRel(const QString &path, const QString &dir)
{
    if (path.isEmpty() || dir.isEmpty())
        return path;
    const QString bare = stripReloadGeneration(path);
    if (!isAbsolute(bare) || bare.contains(QLatin1String("://")))
        return path;
    QString slashed = bare;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString folder = dir;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString rel = relativeUnder(slashed, folder);
    return rel.isEmpty() ? path : rel;
}

QString ShowPathRules::toAbs(const QString &path, const QString &dir, const Exists &exists)
{
    if (path.isEmpty() || path.contains(QLatin1String("://")))
        return path;
    if (!isAbsolute(path))
        return dir.isEmpty() ? path : dir + QLatin1Char('/') + path;
    if (dir.isEmpty())
        return path;
    const QString bare = stripReloadGeneration(path);
    if (exists(bare))
        return path;
    const QString suffix = path.mid(bare.size());
    const QString synced = dir + QLatin1Char('/') + syncExtRelPath(bare);
    if (exists(synced))
        return synced + suffix;
    QString slashed = bare;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype at = slashed.lastIndexOf(QLatin1String("/media/"), -1, Qt::CaseInsensitive);
    if (at >= 0) {
        const QString inShow = dir + slashed.mid(at);
        if (exists(inShow))
            return inShow + suffix;
    }
    return path;
}

QString ShowPathRules::mapSnapPaths(const QString &snap, const Map &fn)
{
    const auto clipVisitor = [&fn](const JsonRewrite::Path &path, QStringView raw) {
        return mapField(path, raw, fn);
    };
    const auto layerVisitor = [&](const JsonRewrite::Path &path,
                                  QStringView raw) -> std::optional<QString> {
        if (path.size() == 2 && path.at(0) == QLatin1String("[]") &&
            path.at(1) == QLatin1String("clips") && !raw.isEmpty() && raw.front() == u'"') {
            const std::optional<QString> clips = JsonRewrite::unquote(raw);
            if (!clips || clips->size() <= 2)
                return std::nullopt;
            const std::optional<QString> mapped = JsonRewrite::rewrite(*clips, clipVisitor);
            if (!mapped || *mapped == *clips)
                return std::nullopt;
            return JsonRewrite::quote(*mapped);
        }
        return mapField(path, raw, fn);
    };
    bool changed = false;
    std::optional<QString> out = JsonRewrite::rewrite(snap, layerVisitor, &changed);
    // Unchanged, the caller gets its own text back and can tell by isSharedWith.
    return out && changed ? *out : snap;
}

QString ShowPathRules::snapPathsRel(const QString &snap, const QString &dir)
{
    if (dir.isEmpty())
        return snap;
    // A path inside the folder names the folder's last part, and a reload suffix has "#g": a
    // snapshot with neither has nothing to rewrite.
    QString folder = dir;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString last = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    if (!snap.contains(QLatin1String("#g")) && !last.isEmpty() && !containsNoCase(snap, last))
        return snap;
    return mapSnapPaths(snap, [&dir](const QString &p) { return toRel(p, dir); });
}

QString ShowPathRules::showFolderName(const QString &name)
{
    QString out = name.isEmpty() ? QStringLiteral("Untitled Show") : name;
    for (QChar &c : out) {
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("Untitled Show") : out;
}
