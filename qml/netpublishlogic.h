#pragma once

#include "core/qmltypes.h"
#include "qml/steptimer.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class StepClock;

// What the main window tells the other machines of a show and its own engines: this machine's
// screens and load for the show network, the parts of the composition its outputs show (cull
// and proxy regions), one line of a peer's load, and the window-less outputs and device senders
// that follow the display list and the page on screen. Services are reached by name; a sender
// that is not part of this build is left out. GUI thread only.
class NetPublishLogic : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *win READ win WRITE setWin NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outDisplays MEMBER m_outDisplays NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outSlices MEMBER m_outSlices NOTIFY ownersChanged)

public:
    struct Screen {
        QString name;
        int w = 0;
        int h = 0;
    };

    explicit NetPublishLogic(QObject *parent = nullptr);

    QObject *win() const { return m_win; }
    void setWin(QObject *w);

    // Tests hand in services, screens, the version text and a clock.
    void setService(const QString &name, QObject *service);
    void setScreens(std::optional<QList<Screen>> screens) { m_screens = std::move(screens); }
    void setVersion(const QString &version) { m_version = version; }
    void useClock(StepClock *clock);

    void classBegin() override {}
    void componentComplete() override;

    Q_INVOKABLE void netPublishDisplays();
    Q_INVOKABLE void netPublishStats();
    Q_INVOKABLE QVariantMap netSysState() const;
    Q_INVOKABLE static QVariantMap netSysInfo(const QVariant &s);
    Q_INVOKABLE void netPushCullRegions();
    Q_INVOKABLE QVariantList netProxyRegions() const;
    Q_INVOKABLE void syncHeadlessPreviews();

    // The display list as published: at most 8 screens.
    QString displayListJson() const;

signals:
    void ownersChanged();

private:
    Q_SLOT void followNet();
    QObject *service(const QString &name) const;
    QObject *winPart(const char *name) const;
    QVariant callOn(QObject *obj, const char *fn, const QVariantList &args = {}) const;
    QList<Screen> screens() const;
    bool netOn() const;
    int netRole() const;
    bool outIsMine(int i) const;
    QVariantList regions(bool enabledOnly) const;
    QString version() const;
    Q_SLOT void rewire();

    QPointer<QObject> m_win;
    QPointer<QObject> m_outDisplays;
    QPointer<QObject> m_outSlices;
    QHash<QString, QPointer<QObject>> m_services;
    std::optional<QList<Screen>> m_screens;
    QString m_version;
    QList<QMetaObject::Connection> m_links;
    bool m_wasOn = false;
    StepTimer *m_displayTimer;
    StepTimer *m_statsTimer;
};
