#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The on-air file watch: the media files of the deck on air keep the modification time they
// had when first examined on air; a file whose time moves by more than a second is reported
// once. GUI thread only.
class AirFileWatch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap stamps READ stamps NOTIFY stampsChanged)
    Q_PROPERTY(QString warned READ warned NOTIFY warnedChanged)

public:
    // Time differences up to this are copies and clock noise, not a new file.
    static constexpr double toleranceMs = 1000.0;
    using ModifiedMs = std::function<double(const QString &path)>;

    explicit AirFileWatch(QObject *parent = nullptr);

    QVariantMap stamps() const { return m_stamps; }
    QString warned() const { return m_warned; }

    // The media files of a deck's layer list, in order, without duplicates.
    Q_INVOKABLE static QStringList filesOf(const QVariantList &layers);
    // One check of the given files: { path: the changed file or "", fresh: a new warning }.
    Q_INVOKABLE QVariantMap check(const QStringList &files);
    QVariantMap check(const QStringList &files, const ModifiedMs &modifiedMs);
    Q_INVOKABLE void forget(const QString &path);
    Q_INVOKABLE void rebase();

    static double fileModifiedMs(const QString &path);

signals:
    void stampsChanged();
    void warnedChanged();

private:
    void setWarned(const QString &path);

    QVariantMap m_stamps;
    QString m_warned;
};
