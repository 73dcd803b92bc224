#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <functional>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The show's media list (`win.bin`): the rows of the bin, their keys and order, the sort, the
// selection, and the frame rates handed to the probe. GUI thread only.
class BinLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY handedChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY handedChanged)
    Q_PROPERTY(QObject *mediaModel MEMBER m_mediaModel NOTIFY handedChanged)

    Q_PROPERTY(int binOrdNext MEMBER m_binOrdNext NOTIFY binOrdNextChanged)
    Q_PROPERTY(QVariantMap binCollapsed MEMBER m_binCollapsed NOTIFY binCollapsedChanged)
    Q_PROPERTY(int binSortKey MEMBER m_binSortKey NOTIFY binSortChanged)
    Q_PROPERTY(bool binSortDesc MEMBER m_binSortDesc NOTIFY binSortChanged)
    Q_PROPERTY(QStringList binSortNames READ binSortNames CONSTANT)
    Q_PROPERTY(int binSel MEMBER m_binSel NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList binSelList MEMBER m_binSelList NOTIFY selectionChanged)
    Q_PROPERTY(int binCtxIndex MEMBER m_binCtxIndex NOTIFY selectionChanged)
    Q_PROPERTY(int diskRev MEMBER m_diskRev NOTIFY diskRevChanged)
    Q_PROPERTY(int mediaOfflineRev MEMBER m_mediaOfflineRev NOTIFY mediaOfflineRevChanged)

public:
    explicit BinLogic(QObject *parent = nullptr);

    QStringList binSortNames() const;

    Q_INVOKABLE QString mediaKey(const QString &path) const;
    Q_INVOKABLE QVariantMap mediaRowNew(const QVariant &o);
    Q_INVOKABLE void binSortApply(const QVariant &resetView = QVariant());
    Q_INVOKABLE void conformPush();
    Q_INVOKABLE int binReprobeUnknown();

    // The path without a trailing reload tag ("#g" and digits, not at the start).
    static QString withoutReloadTag(const QString &path);
    // The order binSortApply gives: loose rows first, then each folder row and its files.
    static QList<int> sortedOrder(const QList<QVariantMap> &rows, int key, bool desc,
                                  const std::function<double(const QString &)> &modifiedMs);

signals:
    void handedChanged();
    void binOrdNextChanged();
    void binCollapsedChanged();
    void binSortChanged();
    void selectionChanged();
    void diskRevChanged();
    void mediaOfflineRevChanged();

private:
    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_mediaModel;

    int m_binOrdNext = 0;
    QVariantMap m_binCollapsed;
    int m_binSortKey = 0;
    bool m_binSortDesc = false;
    int m_binSel = -1;
    QVariantList m_binSelList;
    int m_binCtxIndex = -1;
    int m_diskRev = 0;
    int m_mediaOfflineRev = 0;
};
