#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class NetLogic;
class QObject;

// A show received from the master applied to the open copy of the same show without stopping
// the air: the models are replaced row by row while the cue on air, the selections, the live
// matrix routes and this machine's own output state are kept, and only the media files the
// master replaced are reloaded. Any step that fails sends the caller to a normal open.
class ShowInPlaceUpdate
{
public:
    explicit ShowInPlaceUpdate(NetLogic &net) : m_net(net) {}

    // True when applied; false (with a warning) when the show must be reopened instead.
    bool apply(QJsonObject show);

    // A snapshot without the reload marks ("#g" and digits before a closing quote).
    static QString withoutGenerations(const QString &snap);

private:
    struct Kept {
        QString cid;
        int index = -1;
    };

    void keep();
    void change(QJsonObject &show);
    void restore();

    Kept keptCue(int index) const;
    int indexOf(const Kept &kept) const;
    QString airContent() const;
    QString toAbs(const QString &path) const;
    QJsonArray listOrNone(const QJsonObject &show, const char *key, bool *present) const;
    QVariant callOn(QObject *obj, const char *fn, const QVariantList &args = {}) const;
    QVariant getOn(const QObject *obj, const char *name) const;
    QStringList routeTxFields() const;
    QVariantMap routeTxOf(const QVariantMap &slice) const;

    void applyCuePresets(const QJsonObject &show);
    void applyOutputs(const QJsonObject &show);
    void applyMedia(const QJsonObject &show);
    void applyCanvas(const QJsonObject &show);
    void applyCues(const QJsonObject &show);
    void applyShowSettings(const QJsonObject &show);
    void applyMatrix(const QJsonObject &show);
    void applyLighting(const QJsonObject &show);
    void applyNeighbours(const QJsonObject &show);

    NetLogic &m_net;
    Kept m_air, m_current, m_selected, m_next0, m_next1;
    QString m_viewTab;
    QString m_airContent;
    QVariantMap m_routes; // sid -> {routedSrc, routedIid, tx}
    QStringList m_reloads;
};
