#include "qml/rotationmigration.h"

#include "qml/jsonrewrite.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace
{

bool isNumber(QStringView raw)
{
    return !raw.isEmpty() && (raw.front() == u'-' || raw.front().isDigit());
}

std::optional<QString> negated(QStringView raw)
{
    if (!isNumber(raw) || JsonRewrite::isZeroNumber(raw))
        return std::nullopt;
    return JsonRewrite::negateNumber(raw);
}

// The "keys" text of a layer or clip with its rotation keyframes turned.
std::optional<QString> flipKeys(QStringView raw)
{
    if (raw.isEmpty() || raw.front() != u'"')
        return std::nullopt;
    const std::optional<QString> keys = JsonRewrite::unquote(raw);
    if (!keys)
        return std::nullopt;
    const auto visit = [](const JsonRewrite::Path &path, QStringView v) -> std::optional<QString> {
        if (path.size() == 4 && path.at(0) == QLatin1String("rot") &&
            path.at(1) == QLatin1String("k") && path.at(2) == QLatin1String("[]") &&
            path.at(3) == QLatin1String("v"))
            return negated(v);
        return std::nullopt;
    };
    const std::optional<QString> flipped = JsonRewrite::rewrite(*keys, visit);
    if (!flipped || *flipped == *keys)
        return std::nullopt;
    return JsonRewrite::quote(*flipped);
}

// The rotation fields of the items of a layer or clip list.
std::optional<QString> flipItemField(const JsonRewrite::Path &path, QStringView raw)
{
    if (path.size() != 2 || path.at(0) != QLatin1String("[]"))
        return std::nullopt;
    if (path.at(1) == QLatin1String("rot"))
        return negated(raw);
    if (path.at(1) == QLatin1String("keys"))
        return flipKeys(raw);
    return std::nullopt;
}

int itemCount(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isArray() ? int(doc.array().size()) : -1;
}

} // namespace

double RotationMigration::versionOf(const QJsonObject &doc)
{
    const QJsonValue v = doc.value(QLatin1String("ver"));
    return v.isDouble() ? v.toDouble() : 0.0;
}

RotationMigration::Outcome RotationMigration::migrate(QJsonObject &doc)
{
    if (versionOf(doc) >= unifiedVersion)
        return {};
    Outcome out = flipRows(doc);
    out.ran = true;
    return out;
}

RotationMigration::Outcome RotationMigration::flipRows(QJsonObject &doc)
{
    Outcome out;
    const QJsonValue cuesValue = doc.value(QLatin1String("layerCues"));
    if (cuesValue.isUndefined() || cuesValue.isNull())
        return out;
    if (!cuesValue.isArray()) {
        out.error = QStringLiteral("\"layerCues\" is not a list");
        return out;
    }
    QJsonArray rows = cuesValue.toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).isObject()) {
            out.error = QStringLiteral("cue row %1 is not an object").arg(i + 1);
            break;
        }
        QJsonObject row = rows.at(i).toObject();
        const QJsonValue snapValue = row.value(QLatin1String("snap"));
        const QString snap = snapValue.isUndefined() ? QStringLiteral("[]") : snapValue.toString();
        if (!snapValue.isUndefined() && !snapValue.isString())
            continue;
        int layers = 0;
        const std::optional<QString> flipped = flipSnap(snap, &layers);
        if (!flipped)
            continue;
        out.layers += layers;
        if (*flipped != snap) {
            row.insert(QLatin1String("snap"), *flipped);
            rows.replace(i, row);
        }
        if (layers > 0)
            ++out.rows;
    }
    doc.insert(QLatin1String("layerCues"), rows);
    return out;
}

std::optional<QString> RotationMigration::flipSnap(const QString &snap, int *layers)
{
    const auto visit = [](const JsonRewrite::Path &path,
                          QStringView raw) -> std::optional<QString> {
        if (path.size() == 2 && path.at(0) == QLatin1String("[]") &&
            path.at(1) == QLatin1String("clips") && !raw.isEmpty() && raw.front() == u'"') {
            const std::optional<QString> clips = JsonRewrite::unquote(raw);
            if (!clips)
                return std::nullopt;
            const std::optional<QString> flipped = JsonRewrite::rewrite(*clips, flipItemField);
            if (!flipped || *flipped == *clips)
                return std::nullopt;
            return JsonRewrite::quote(*flipped);
        }
        return flipItemField(path, raw);
    };
    const int count = itemCount(snap);
    if (count < 0)
        return std::nullopt;
    if (layers)
        *layers = count;
    return JsonRewrite::rewrite(snap, visit);
}

QString RotationMigration::logLine(const Outcome &outcome)
{
    if (!outcome.error.isEmpty())
        return QStringLiteral("[migrate] rotation migration skipped on a malformed file: ") +
               outcome.error;
    if (outcome.layers > 0)
        return QStringLiteral(
                   "[migrate] rotation direction unified (clockwise): %1 layer(s) in %2 cue(s)")
            .arg(outcome.layers)
            .arg(outcome.rows);
    return QString();
}

QJsonObject RotationMigration::presetMigrate(QJsonObject preset)
{
    const QJsonValue ver = preset.value(QLatin1String("ver"));
    if (ver.isDouble() && ver.toDouble() >= unifiedVersion)
        return preset;
    const QJsonValue rot = preset.value(QLatin1String("rot"));
    if (rot.isDouble() && rot.toDouble() != 0.0)
        preset.insert(QLatin1String("rot"), -rot.toDouble());
    return preset;
}

QString RotationMigration::gatePresetMigrate(const QString &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return QStringLiteral("{}");
    return QString::fromUtf8(
        QJsonDocument(presetMigrate(doc.object())).toJson(QJsonDocument::Compact));
}
