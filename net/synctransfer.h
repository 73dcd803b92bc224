#pragma once

#include "core/qmltypes.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

class QTcpSocket;

// Moves show folders between the machines of a show over TCP: holds this machine's pairing
// code, runs the receiving server, pushes a show (only what the receiver lacks), checks how far
// a receiver is behind, and lists a saved show's nodes and the media a node does not need.
// Server, push and check each run on a thread of their own; they reach the GUI thread only by
// queued calls, in order.
class SyncTransfer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool serverOn READ serverOn NOTIFY stateChanged)
    Q_PROPERTY(int port READ port CONSTANT)
    Q_PROPERTY(int livePort READ livePort NOTIFY stateChanged)
    Q_PROPERTY(bool bound READ bound NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    Q_PROPERTY(bool receiving READ receiving NOTIFY stateChanged)
    Q_PROPERTY(int pairState READ pairState NOTIFY stateChanged)
    Q_PROPERTY(QString pairPeer READ pairPeer NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY stateChanged)
    Q_PROPERTY(bool pinOk READ pinOk NOTIFY stateChanged)
    Q_PROPERTY(QString pinPretty READ pinPretty NOTIFY stateChanged)

public:
    explicit SyncTransfer(QObject *parent = nullptr);
    ~SyncTransfer() override;

    bool serverOn() const { return m_serverOn; }
    int port() const { return 7701; }
    int livePort() const;
    bool bound() const { return m_bound.load(); }
    bool busy() const { return m_busy; }
    bool checking() const { return m_checking; }
    bool receiving() const { return m_receiving; }
    int pairState() const { return m_pairState; }
    QString pairPeer() const { return m_pairPeer; }
    QString status() const { return m_status; }
    QString pin() const { return m_pin; }
    void setPin(const QString &text);
    bool pinOk() const;
    QString pinPretty() const;

    Q_INVOKABLE QString newPin();
    Q_INVOKABLE int lastWaiting() const { return m_lastWaiting.load(); }
    // Files the receiver requested in the last push (0 while a push starts).
    int lastSent() const { return m_changed.load(); }
    Q_INVOKABLE void startServer(const QString &baseFolder);
    Q_INVOKABLE void stopServer();
    Q_INVOKABLE void pushTo(const QString &host, int port, const QString &projectDir,
                            const QString &projectName, const QString &mode);
    Q_INVOKABLE void checkTo(const QString &host, int port, const QString &projectDir,
                             const QString &projectName, const QString &mode);
    Q_INVOKABLE void setExtraFiles(const QStringList &absPaths);
    Q_INVOKABLE void setSkipFor(const QString &host, const QStringList &absPaths);
    Q_INVOKABLE QStringList nodeSkipSrcs(const QString &showFile, const QString &nodeName);
    Q_INVOKABLE QStringList showNodeNames(const QString &showFile);
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void stopIncoming();

    // The port the receiver listens on: 7701, or the one the test switch ZOMO_SYNC_PORT names
    // (0: any free port), so that several receivers can run on one host.
    int listenPort() const { return m_listenPort.load(); }
    // Test seam: the receiver's clock (ms) for its failure table and the pairing time limit;
    // set before startServer.
    void setClockForTest(std::function<qint64()> clock) { m_clockForTest = std::move(clock); }
    // A pairing code's key is being derived; its code becomes the process's current code
    // through a queued call once this turns false.
    bool derivingKey();
    // Resolves staged files whose targets became free (the swap timer's work).
    void swapPendingFiles();

    struct FileRecord {
        QString rel;
        QString absPath;
        qint64 size = 0;
        qint64 mtime = 0;
    };
    static QList<FileRecord> listShowFiles(const QString &projectDir);

signals:
    void stateChanged();
    void progress(const QString &who, int filesDone, int filesTotal, double mbDone, double mbTotal,
                  const QString &file);
    void finished(bool ok, const QString &message);
    void received(const QString &projectFile);
    void checked(const QString &host, bool ok, int behind, int total, double mbBehind,
                 const QString &message, double mbShow, int waiting);
    void logLine(const QString &line);

private:
    struct Exchange;
    struct Connection;

    // Derives the key of the code last asked for off the GUI thread, then makes that code the
    // process's current one (if it is still this machine's code).
    void deriveCodeKeys();
    void serverLoop(QString code, QString folder);
    // -1: the pairing check failed (counts against the peer); 0: closed before it; 1: paired,
    // no complete push; 2: a push arrived completely (receivedFile names its show file).
    int handleConnection(QTcpSocket &socket, const QByteArray &key, const QString &folder,
                         const QString &peer, const std::function<qint64()> &clock,
                         QString *receivedFile);
    bool receiveFile(QTcpSocket &socket, Connection &conn, const QJsonObject &head);
    void pushLoop(QString host, int port, QString dir, QString name, QString mode, QString code);
    void checkRun(QString host, int port, QString dir, QString name, QString mode, QString code);
    QString xferOnce(Exchange &ex);
    QList<FileRecord> offeredFiles(const QString &host, const QString &dir, bool logSkips);
    void watchTarget(const QString &target);

    // Worker-thread side: queue to the GUI thread.
    void postLog(const QString &line);
    void postStatus(const QString &text);
    void postPair(int state, const QString &peer);
    void postReceiving(bool on);
    void postProgress(const QString &who, int done, int total, double mbDone, double mbTotal,
                      const QString &file);

    std::thread m_serverThread;
    std::thread m_pushThread;
    std::thread m_checkThread;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_pushCancel{false};
    std::atomic<bool> m_checkCancel{false};
    std::atomic<bool> m_stopIncoming{false};
    bool m_serverOn = false;
    std::atomic<bool> m_bound{false};
    bool m_busy = false;
    bool m_checking = false;
    bool m_receiving = false;
    int m_pairState = 0;
    QString m_pairPeer;
    QString m_status = QStringLiteral("idle");
    QString m_pin;
    QString m_receiveFolder;
    QStringList m_extraFiles;
    QHash<QString, QSet<QString>> m_skipTable;
    QMutex m_transferMutex;
    std::atomic<int> m_changed{0};
    QTimer m_swapTimer;
    QSet<QString> m_watch;
    QMutex m_swapMutex;
    std::atomic<int> m_lastWaiting{0};
    std::atomic<int> m_listenPort{0};
    std::function<qint64()> m_clockForTest;
    std::thread m_keyThread;
    QMutex m_keyMutex;
    QString m_keyWanted;
    bool m_keyRunning = false;
};
