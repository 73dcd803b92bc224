#pragma once

#include "core/qmltypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class StepClock;
class StepTimer;

// The checking side of the pre-show check overlay: one run walks the show's cues, media,
// outputs, machines, inputs and devices on this machine and answers with rows of three levels
// and a summary that the SHOW READY button keeps showing. The immediate checks run at once; the
// media and output checks are queued and worked through one per 10 ms tick, so the interface
// keeps moving. Owners and services are asked by name; one that is not there answers as having
// nothing to report, or as not ready where readiness is the question. GUI thread only.
class PreflightLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY ownersChanged)
    Q_PROPERTY(QObject *outDisplays MEMBER m_outDisplays NOTIFY ownersChanged)
    Q_PROPERTY(QObject *mediaModel MEMBER m_mediaModel NOTIFY ownersChanged)

    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QVariantList queue READ queue NOTIFY queueChanged)
    Q_PROPERTY(int done READ done NOTIFY doneChanged)
    Q_PROPERTY(int nOk READ nOk NOTIFY countsChanged)
    Q_PROPERTY(int nWarn READ nWarn NOTIFY countsChanged)
    Q_PROPERTY(int nErr READ nErr NOTIFY countsChanged)
    Q_PROPERTY(int nMissing READ nMissing NOTIFY countsChanged)
    Q_PROPERTY(int lastLevel READ lastLevel NOTIFY lastChanged)
    Q_PROPERTY(QString lastWhen READ lastWhen NOTIFY lastChanged)
    Q_PROPERTY(QString lastSummary READ lastSummary NOTIFY lastChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)

public:
    explicit PreflightLogic(QObject *parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool on);
    bool running() const { return m_running; }
    QVariantList queue() const { return m_queue; }
    int done() const { return m_done; }
    int nOk() const { return m_nOk; }
    int nWarn() const { return m_nWarn; }
    int nErr() const { return m_nErr; }
    int nMissing() const { return m_nMissing; }
    int lastLevel() const { return m_lastLevel; }
    QString lastWhen() const { return m_lastWhen; }
    QString lastSummary() const { return m_lastSummary; }
    QVariantList rows() const { return m_rows; }

    void setService(const QString &name, QObject *service);
    void useClock(StepClock *clock);
    // The number of connected screens; the application's screens unless a test sets it.
    void setScreenCount(int n) { m_screenCount = n; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void finishSummary();
    Q_INVOKABLE void checkMedia(const QVariant &item);
    Q_INVOKABLE void checkOutput(int i);
    Q_INVOKABLE QString gateReport();
    Q_INVOKABLE QVariantList gateCheckOutput(int i);
    // Closes the overlay unless a run is in progress.
    Q_INVOKABLE bool close();

signals:
    void ownersChanged();
    void openChanged();
    void runningChanged();
    void queueChanged();
    void doneChanged();
    void countsChanged();
    void lastChanged();
    void rowsChanged();

private:
    QObject *service(const QString &name) const;
    QObject *winPart(const char *name) const;
    QVariant ask(QObject *owner, const char *fn, const QVariantList &args = {}) const;
    void clearRows();
    void addRow(int level, const QString &text, const QString &icon = QString(), bool counted = true);
    void setRunning(bool on);
    void step();
    int screens() const;
    QString cueLabel(int i) const;
    QString tcText(double sec) const;

    void buildQueue();
    void checkCues();
    void checkProject();
    void checkCollected();
    void checkFonts();
    void checkScreenGroups();
    void checkNetwork();
    void checkTimecodeInput();
    void checkAudio();
    void checkDevices();
    void checkDupNames();
    void checkSkipped();
    void checkLiveInputs();
    void checkGpu();
    void checkTimecodeMarks();

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_outDisplays;
    QPointer<QObject> m_mediaModel;
    QHash<QString, QPointer<QObject>> m_services;
    std::optional<int> m_screenCount;
    StepTimer *m_tick;

    bool m_open = false;
    bool m_running = false;
    QVariantList m_queue;
    int m_done = 0;
    int m_nOk = 0, m_nWarn = 0, m_nErr = 0, m_nMissing = 0;
    int m_lastLevel = -1;
    QString m_lastWhen;
    QString m_lastSummary;
    QVariantList m_rows;
};
