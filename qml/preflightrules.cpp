#include "qml/preflightrules.h"

#include "qml/jsconvert.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace
{

double speedOf(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("speed"));
    if (v.isUndefined())
        return 100;
    return JsConvert::number(v);
}

QJsonArray parsedArray(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isArray() ? doc.array() : QJsonArray();
}

struct Collector {
    QList<PreflightRules::Media> items;

    void add(const QJsonValue &srcV, const QString &label, bool rev)
    {
        const QString src = srcV.isString() ? srcV.toString() : QString();
        if (src.isEmpty() || PreflightRules::isGenerated(src))
            return;
        const QString path = PreflightRules::basePath(src);
        // A bare reload tag names no file: queued, it read as a missing file with no name.
        if (path.isEmpty())
            return;
        for (PreflightRules::Media &m : items) {
            if (m.path == path) {
                if (!m.used.contains(label))
                    m.used << label;
                m.rev = m.rev || rev;
                return;
            }
        }
        items.append({path, {label}, rev});
    }
};

} // namespace

QString PreflightRules::basePath(const QString &path)
{
    static const QRegularExpression suffix(QStringLiteral("#g\\d+$"));
    QString out = path;
    out.remove(suffix);
    return out;
}

bool PreflightRules::isGenerated(const QString &path)
{
    return path.startsWith(QLatin1String("solid://")) || path.startsWith(QLatin1String("tc://")) ||
           path.startsWith(QLatin1String("clock://"));
}

bool PreflightRules::isUrl(const QString &path)
{
    return path.indexOf(QLatin1String("://")) > 0;
}

bool PreflightRules::isPicture(const QString &path)
{
    const QString p = path.toLower();
    for (const char *kind : {"png", "jpg", "jpeg", "bmp", "tif"})
        if (p.contains(QLatin1String(kind)))
            return true;
    return false;
}

bool PreflightRules::isHap(const QString &description)
{
    const QString d = description.toLower();
    return d.contains(QLatin1String(" hap")) || d.startsWith(QLatin1String("hap"));
}

double PreflightRules::fpsOf(const QString &description)
{
    static const QRegularExpression rate(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*fps"));
    const QRegularExpressionMatch m = rate.match(description);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

QString PreflightRules::fileBase(const QString &path)
{
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QList<PreflightRules::Media> PreflightRules::mediaQueue(const QList<CueUse> &cues)
{
    Collector c;
    const QString audioMark = QStringLiteral(" (audio)");
    for (const CueUse &cue : cues) {
        for (const QJsonValue &layerV : parsedArray(cue.snap)) {
            const QJsonObject layer = layerV.toObject();
            const bool ownAudio = layer.value(QStringLiteral("audioLinked")) == QJsonValue(false);
            const QJsonValue clipsV = layer.value(QStringLiteral("clips"));
            const QString clipsText = clipsV.isString() ? clipsV.toString() : QString();
            const QJsonDocument clipsDoc = QJsonDocument::fromJson(clipsText.toUtf8());
            if (clipsText.size() > 2 && clipsDoc.isArray()) {
                for (const QJsonValue &clipV : clipsDoc.array()) {
                    const QJsonObject clip = clipV.toObject();
                    c.add(clip.value(QStringLiteral("src")), cue.label, speedOf(clip) < 0);
                    if (ownAudio)
                        c.add(clip.value(QStringLiteral("audioSrc")), cue.label + audioMark, false);
                }
                continue;
            }
            c.add(layer.value(QStringLiteral("src")), cue.label, speedOf(layer) < 0);
            if (ownAudio)
                c.add(layer.value(QStringLiteral("audioSrc")), cue.label + audioMark, false);
        }
    }
    return c.items;
}

PreflightRules::Row PreflightRules::mediaRow(const Media &item, bool exists,
                                             const QString &description, double projectFps)
{
    const QString uses = item.used.join(QStringLiteral(", "));
    if (isUrl(item.path))
        return {1, QStringLiteral("Live input ") + item.path +
                       QStringLiteral(" — check the signal manually  →  ") + uses,
                QStringLiteral("▶")};
    if (!exists)
        return {2, QStringLiteral("FILE MISSING: ") + item.path + QStringLiteral("  →  ") + uses, {}};

    const bool hap = isHap(description);
    const bool picture = isPicture(item.path);
    QStringList complaints;
    if (!hap && !picture)
        complaints << QStringLiteral("heavy codec — recommend converting to HAP (") + description +
                          QLatin1Char(')');
    const double rate = fpsOf(description);
    if (rate > 0 && std::abs(rate - projectFps) > 0.6)
        complaints << QStringLiteral("file fps ") + JsConvert::numberText(rate) +
                          QStringLiteral(" ≠ project ") +
                          JsConvert::numberText(JsConvert::round(projectFps));
    if (item.rev && !hap && !picture) {
        static const QRegularExpression smooth(QStringLiteral("prores|dnx|png|mjpeg|qtrle|cineform|cfhd"),
                                               QRegularExpression::CaseInsensitiveOption);
        if (!smooth.match(description).hasMatch())
            complaints << QStringLiteral("plays BACKWARDS — convert it to HAP for smooth reverse");
    }
    if (complaints.isEmpty())
        return {0, fileBase(item.path) + QStringLiteral(" — OK · ") + description, {}};
    return {1, fileBase(item.path) + QStringLiteral(": ") + complaints.join(QStringLiteral("; ")) +
                   QStringLiteral("  →  ") + uses,
            {}};
}

bool PreflightRules::hzIsCleanMultiple(double hz, double fps)
{
    if (!(hz > 0) || !(fps > 0))
        return false;
    if (hz == fps)
        return true;
    const double k = JsConvert::round(hz / fps);
    return k >= 2 && std::abs(hz - k * fps) <= 1;
}

PreflightRules::Row PreflightRules::summary(int nOk, int nWarn, int nErr)
{
    if (nErr > 0)
        return {2, QStringLiteral("ISSUES: %1 critical · %2 warnings · %3 OK").arg(nErr).arg(nWarn).arg(nOk),
                QStringLiteral("✖")};
    if (nWarn > 0)
        return {1, QStringLiteral("Done with warnings: %1 · OK: %2").arg(nWarn).arg(nOk), QStringLiteral("⚠")};
    return {0, QStringLiteral("ALL GREEN — show ready (%1 checks)").arg(nOk), QStringLiteral("✅")};
}

QString PreflightRules::levelIcon(int level)
{
    return level >= 2 ? QStringLiteral("✖") : level == 1 ? QStringLiteral("⚠") : QStringLiteral("✔");
}
