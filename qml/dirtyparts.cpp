#include "qml/dirtyparts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>

namespace
{

QString compact(const QJsonValue &v)
{
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    QJsonArray wrap{v};
    const QByteArray t = QJsonDocument(wrap).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(t.mid(1, t.size() - 2));
}

QJsonValue listOr(const QJsonObject &doc, const char *key)
{
    const QJsonValue v = doc.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? QJsonValue(QJsonArray()) : v;
}

QJsonValue objectOr(const QJsonObject &doc, const char *key)
{
    const QJsonValue v = doc.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? QJsonValue(QJsonObject()) : v;
}

QJsonArray without(const QJsonValue &list, const QStringList &fields)
{
    QJsonArray out;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject()) {
            out.append(v);
            continue;
        }
        QJsonObject o = v.toObject();
        for (const QString &f : fields)
            o.remove(f);
        out.append(o);
    }
    return out;
}

qsizetype firstDiff(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a.at(i) != b.at(i))
            return i;
    }
    return n;
}

} // namespace

DirtyParts DirtyParts::fromDocument(const QJsonObject &doc, int routeTxRev,
                                    const QStringList &routeTxFields)
{
    DirtyParts p;
    const QJsonArray rows = listOr(doc, "layerCues").toArray();
    p.cueRows.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        QVariant v = row.toVariant();
        if (v.metaType() == QMetaType::fromType<QVariantMap>()) {
            QVariantMap m = v.toMap();
            m.remove(QStringLiteral("thumb"));
            v = m;
        }
        p.cueRows.append(v);
    }
    QStringList sliceDrop = {QStringLiteral("routedSrc"), QStringLiteral("routedIid"),
                             QStringLiteral("txMap")};
    sliceDrop += routeTxFields;
    QJsonObject outputs;
    // A display's live routing is no saved change either, should its saved form carry it.
    outputs.insert(QLatin1String("d"),
                   without(listOr(doc, "displays"), {QStringLiteral("routedSrc")}));
    outputs.insert(QLatin1String("s"), without(listOr(doc, "slices"), sliceDrop));
    outputs.insert(QLatin1String("mn"), doc.value(QLatin1String("outMapName")));
    outputs.insert(QLatin1String("mp"), doc.value(QLatin1String("outMapPath")));
    outputs.insert(QLatin1String("rtx"), routeTxRev);
    p.texts.insert(QStringLiteral("outputs"), compact(outputs));
    p.texts.insert(QStringLiteral("groups"), compact(listOr(doc, "screenGroups")));
    p.texts.insert(QStringLiteral("tabs"), compact(listOr(doc, "cueTabs")));
    p.texts.insert(QStringLiteral("dmxSlots"), compact(listOr(doc, "dmxCueSlots")));
    p.texts.insert(QStringLiteral("io"), compact(objectOr(doc, "io")));
    p.texts.insert(QStringLiteral("opIn"),
                   compact(listOr(doc, "opInputs")) + compact(listOr(doc, "opHideOut")));
    p.texts.insert(QStringLiteral("remote"), compact(objectOr(doc, "remote")));
    p.texts.insert(QStringLiteral("incc"), compact(objectOr(doc, "liveCc")));
    p.texts.insert(QStringLiteral("mlim"), compact(objectOr(doc, "masterLim")));
    p.texts.insert(QStringLiteral("split"), compact(listOr(doc, "splitRetired")));
    p.texts.insert(QStringLiteral("media"), compact(listOr(doc, "media")));
    p.texts.insert(QStringLiteral("reload"), compact(listOr(doc, "mediaGen")));
    p.texts.insert(QStringLiteral("pixelmap"), doc.value(QLatin1String("pixelmap")).toString());
    p.texts.insert(QStringLiteral("pixOut"), compact(objectOr(doc, "pixOut")));
    QJsonObject matrix;
    matrix.insert(QLatin1String("s"), without(listOr(doc, "matrixSrcs"), {QStringLiteral("cop")}));
    matrix.insert(QLatin1String("v"), listOr(doc, "salvos"));
    p.texts.insert(QStringLiteral("matrix"), compact(matrix));
    // Kept in a list so the order of the values is part of the text.
    QJsonArray setup;
    for (const char *key : {"comp", "progXf", "cues", "actionScope", "actionPreroll",
                            "actionKeepPast", "audioXfMix"}) {
        const QJsonValue v = doc.value(QLatin1String(key));
        setup.append(v.isUndefined() ? QJsonValue() : v);
    }
    p.texts.insert(QStringLiteral("setup"), compact(setup));
    return p;
}

const QStringList &DirtyParts::partOrder()
{
    static const QStringList order = {
        QStringLiteral("outputs"),  QStringLiteral("groups"), QStringLiteral("tabs"),
        QStringLiteral("dmxSlots"), QStringLiteral("media"),  QStringLiteral("matrix"),
        QStringLiteral("pixelmap"), QStringLiteral("pixOut"), QStringLiteral("incc"),
        QStringLiteral("setup"),    QStringLiteral("io"),     QStringLiteral("opIn"),
        QStringLiteral("remote"),   QStringLiteral("mlim"),   QStringLiteral("split"),
        QStringLiteral("reload"),
    };
    return order;
}

QString DirtyParts::phraseFor(const QString &part)
{
    static const QMap<QString, QString> phrases = {
        {QStringLiteral("outputs"), QStringLiteral("output map changed")},
        {QStringLiteral("groups"), QStringLiteral("screen groups changed")},
        {QStringLiteral("tabs"), QStringLiteral("cue tabs changed")},
        {QStringLiteral("dmxSlots"), QStringLiteral("GDTF cue map changed")},
        {QStringLiteral("io"), QStringLiteral("show inputs/outputs changed")},
        {QStringLiteral("opIn"), QStringLiteral("input tiles changed")},
        {QStringLiteral("remote"), QStringLiteral("phone panel changed")},
        {QStringLiteral("incc"), QStringLiteral("input colour correction changed")},
        {QStringLiteral("mlim"), QStringLiteral("master fader limits changed")},
        {QStringLiteral("split"), QStringLiteral("split versions changed")},
        {QStringLiteral("media"), QStringLiteral("media bin changed")},
        {QStringLiteral("reload"), QStringLiteral("media file reloaded")},
        {QStringLiteral("pixelmap"), QStringLiteral("pixelmap changed")},
        {QStringLiteral("pixOut"), QStringLiteral("pixelmap output changed")},
        {QStringLiteral("matrix"), QStringLiteral("matrix changed")},
        {QStringLiteral("setup"), QStringLiteral("settings changed")},
    };
    return phrases.value(part);
}

QString DirtyParts::rowText(const QVariant &row)
{
    return row.isNull() ? QStringLiteral("null") : compact(QJsonValue::fromVariant(row));
}

int DirtyParts::cueDiffCount(const QList<QVariant> &a, const QList<QVariant> &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    int count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (i >= a.size() || i >= b.size() || a.at(i) != b.at(i))
            ++count;
    }
    return count;
}

int DirtyParts::cueDiffCount(const QStringList &a, const QStringList &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    int count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (i >= a.size() || i >= b.size() || a.at(i) != b.at(i))
            ++count;
    }
    return count;
}

QStringList DirtyParts::phrases(const DirtyParts &baseline, const DirtyParts &now)
{
    QStringList out;
    const int cues = cueDiffCount(baseline.cueRows, now.cueRows);
    if (cues > 0)
        out << QString::number(cues) +
                   (cues == 1 ? QLatin1String(" unsaved cue") : QLatin1String(" unsaved cues"));
    for (const QString &part : partOrder()) {
        if (baseline.texts.value(part) != now.texts.value(part))
            out << phraseFor(part);
    }
    return out;
}

QString DirtyParts::spanDetail(const QString &what, const QString &saved, const QString &now)
{
    const qsizetype p = firstDiff(saved, now);
    const qsizetype from = std::max<qsizetype>(0, p - 20);
    return QStringLiteral("  ") + what + QStringLiteral(" differs at char ") + QString::number(p) +
           QStringLiteral(": saved='") + saved.mid(from, 60) + QStringLiteral("' now='") +
           now.mid(from, 60) + QLatin1Char('\'');
}

QString DirtyParts::detail(const DirtyParts &baseline, const DirtyParts &now)
{
    const qsizetype n = std::max(baseline.cueRows.size(), now.cueRows.size());
    for (qsizetype i = 0; i < n; ++i) {
        const bool both = i < baseline.cueRows.size() && i < now.cueRows.size();
        if (!both || baseline.cueRows.at(i) != now.cueRows.at(i))
            return spanDetail(QStringLiteral("cue #") + QString::number(i + 1),
                              i < baseline.cueRows.size() ? rowText(baseline.cueRows.at(i))
                                                          : QString(),
                              i < now.cueRows.size() ? rowText(now.cueRows.at(i)) : QString());
    }
    const QString setupA = baseline.texts.value(QStringLiteral("setup"));
    const QString setupB = now.texts.value(QStringLiteral("setup"));
    if (setupA != setupB)
        return spanDetail(QStringLiteral("setup"), setupA, setupB);
    return QString();
}

QVariantMap DirtyParts::toMap() const
{
    QVariantMap m;
    QStringList rows;
    rows.reserve(cueRows.size());
    for (const QVariant &row : cueRows)
        rows << rowText(row);
    m.insert(QStringLiteral("cueRows"), rows);
    for (auto it = texts.begin(); it != texts.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}
