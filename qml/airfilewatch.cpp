#include "qml/airfilewatch.h"

#include "qml/windowtools.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

ZM_QML_TYPE(AirFileWatch);

namespace {

// Generated and live sources ("://") and references ("#...") have no file to watch.
void take(QStringList &out, const QString &src)
{
    if (src.isEmpty() || src.contains(QLatin1String("://")) || src.startsWith(QLatin1Char('#')))
        return;
    const QString key = WindowTools::mediaBasePath(src);
    if (!out.contains(key))
        out.append(key);
}

} // namespace

AirFileWatch::AirFileWatch(QObject *parent) : QObject(parent) {}

QStringList AirFileWatch::filesOf(const QVariantList &layers)
{
    QStringList out;
    for (const QVariant &l : layers) {
        const QVariantMap layer = l.toMap();
        take(out, layer.value(QStringLiteral("src")).toString());
        take(out, layer.value(QStringLiteral("audioSrc")).toString());
        const QString clips = layer.value(QStringLiteral("clips")).toString();
        if (clips.size() <= 2)
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(clips.toUtf8());
        if (!doc.isArray())
            continue;
        for (const QJsonValue &c : doc.array()) {
            const QJsonObject clip = c.toObject();
            take(out, clip.value(QStringLiteral("src")).toString());
            take(out, clip.value(QStringLiteral("audioSrc")).toString());
        }
    }
    return out;
}

double AirFileWatch::fileModifiedMs(const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        return 0;
    return static_cast<double>(fi.lastModified().toMSecsSinceEpoch());
}

QVariantMap AirFileWatch::check(const QStringList &files)
{
    return check(files, &AirFileWatch::fileModifiedMs);
}

QVariantMap AirFileWatch::check(const QStringList &files, const ModifiedMs &modifiedMs)
{
    QVariantMap next;
    QString changed;
    for (const QString &f : files) {
        const double m = modifiedMs(f);
        const auto it = m_stamps.constFind(f);
        if (it == m_stamps.cend()) {
            next.insert(f, m);
            continue;
        }
        const double stamp = it->toDouble();
        next.insert(f, stamp);
        if (changed.isEmpty() && m > 0 && stamp > 0 && std::abs(m - stamp) > toleranceMs)
            changed = f;
    }
    if (next != m_stamps) {
        m_stamps = next;
        emit stampsChanged();
    }
    bool fresh = false;
    if (changed.isEmpty()) {
        setWarned(QString());
    } else if (changed != m_warned) {
        setWarned(changed);
        fresh = true;
    }
    return {{QStringLiteral("path"), changed}, {QStringLiteral("fresh"), fresh}};
}

void AirFileWatch::forget(const QString &path)
{
    const QString key = WindowTools::mediaBasePath(path);
    if (m_stamps.remove(key) > 0)
        emit stampsChanged();
    if (m_warned == key)
        setWarned(QString());
}

void AirFileWatch::rebase()
{
    if (!m_stamps.isEmpty()) {
        m_stamps.clear();
        emit stampsChanged();
    }
    setWarned(QString());
}

void AirFileWatch::setWarned(const QString &path)
{
    if (path == m_warned)
        return;
    m_warned = path;
    emit warnedChanged();
}
