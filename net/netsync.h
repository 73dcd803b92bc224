#pragma once

#include "core/qmltypes.h"
#include "net/nodesnapdatagram.h"
#include "net/syncclocklock.h"
#include "net/syncpeer.h"
#include "net/syncsequenceguard.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <array>
#include <functional>

class QUdpSocket;

// Show sync between the machines of one show: a signed beacon ten times a second on the show
// network's multicast group, the table of the other machines heard in the last 2.5 s, the clock
// lock of a follower to its master, node preview pictures and interface commands for nodes.
// Lives on the GUI thread: sockets, timers and every call.
class NetSync : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY stateChanged)
    Q_PROPERTY(int role READ role WRITE setRole NOTIFY stateChanged)
    Q_PROPERTY(QString machineName READ machineName WRITE setMachineName NOTIFY stateChanged)
    Q_PROPERTY(QString syncInterface READ syncInterface WRITE setSyncInterface NOTIFY stateChanged)
    Q_PROPERTY(QString interfaceProblem READ interfaceProblem NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString peersJson READ peersJson NOTIFY peersChanged)
    Q_PROPERTY(bool masterOnline READ masterOnline NOTIFY peersChanged)
    Q_PROPERTY(bool splitBrain READ splitBrain NOTIFY peersChanged)
    Q_PROPERTY(int peerCount READ peerCount NOTIFY peersChanged)
    Q_PROPERTY(QString pairProblem READ pairProblem NOTIFY stateChanged)
    Q_PROPERTY(int snapRev READ snapRev NOTIFY snapsChanged)
public:
    // The clocks the service reads, replaceable by tests: its elapsed timer, the raw steady
    // clock (both ms) and the wall clock (ms since 1970).
    struct Clocks {
        std::function<qint64()> elapsedMs;
        std::function<double()> steadyMs;
        std::function<qint64()> wallMs;
    };
    // Where datagrams go instead of the network (tests); bytes written or -1.
    using Sender = std::function<qint64(const QByteArray &, const QHostAddress &, quint16)>;

    explicit NetSync(QObject *parent = nullptr);
    NetSync(Clocks clocks, QObject *parent = nullptr);
    ~NetSync() override;

    bool enabled() const { return m_enabled; }
    int role() const { return m_role; }
    QString machineName() const { return m_machineName; }
    QString syncInterface() const { return m_syncInterface; }
    QString interfaceProblem() const { return m_interfaceProblem; }
    QString status() const { return m_status; }
    QString peersJson() const { return m_peersJson; }
    bool masterOnline() const { return m_masterOnline; }
    bool splitBrain() const { return m_splitBrain; }
    int peerCount() const { return int(m_peers.size()); }
    QString pairProblem() const;
    int snapRev() const { return m_snapRev; }
    QString nodeId() const { return m_nodeId; }

    void setEnabled(bool on);
    void setRole(int role);
    void setMachineName(const QString &name);
    void setSyncInterface(const QString &choice);

    Q_INVOKABLE void publishState(const QString &showName, int showHash, double fps,
                                  double playhead, double dpos, int curCue, int flags,
                                  double dposAtMs = 0);
    Q_INVOKABLE void setTransferPort(int p);
    Q_INVOKABLE int transferPort() const { return m_transferPort; }
    Q_INVOKABLE void setMasters(double vm, double am, double vlo, double vhi, double alo,
                                double ahi, bool muted);
    Q_INVOKABLE void setSpeed(double s);
    Q_INVOKABLE void setMachineStats(const QString &json);
    Q_INVOKABLE void setNodeOutputs(const QString &json);
    Q_INVOKABLE void setDisplays(const QString &json);
    Q_INVOKABLE void setMatrix(const QString &json);
    Q_INVOKABLE void setShowIds(const QString &pid, const QString &airCid);
    Q_INVOKABLE QVariantMap masterNow() const;
    Q_INVOKABLE double steadyNowMs() const;
    Q_INVOKABLE void setClockSkewForTest(double ms) { m_clockSkewMs = ms; }
    Q_INVOKABLE void setUiCommand(const QString &node, bool on);
    Q_INVOKABLE void sendSnap(int outIdx, const QString &dataUri);
    Q_INVOKABLE int snapAgeMs(int outIdx) const;
    Q_INVOKABLE void setWantSnaps(bool on);
    Q_INVOKABLE bool masterWantsSnaps() const;

    // Runs the service as if it were on, with every datagram handed to `sender` instead of a
    // socket and nothing read from the network; datagrams come in through the two take calls.
    void runWithoutNetwork(Sender sender);
    // The receive steps of the sync port and of the preview port, one datagram each.
    void takeSyncDatagram(const QByteArray &datagram, const QHostAddress &sender);
    void takeSnapDatagram(const QByteArray &datagram);
    // One pass of what the timers do.
    void sendBeacon();
    void housekeeping();
    void queryClock();
    // The beacon as it would go out now, before signing.
    QJsonObject beaconMessage();

    const SyncClockLock &clockLock() const { return m_clock; }
    bool previewPortOpen() const;

signals:
    void stateChanged();
    void peersChanged();
    void peerAirChanged();
    void snapsChanged();

private:
    bool isOn() const;
    void start();
    void stop();
    void updateStatus();
    void reportProblem(int slot, const QString &text);
    void takeBeacon(const QJsonObject &message, const QString &address);
    void handleClockMessage(const QJsonObject &message);
    void finishRead();
    void rebuildPeers();
    void applyPreviewRule();
    void readSyncSocket();
    void readPreviewSocket();
    QByteArray sign(const QJsonObject &message);
    qint64 send(const QByteArray &datagram, const QHostAddress &to, quint16 port);
    qint64 sendToGroup(const QByteArray &datagram);
    QJsonArray liveUiCommands();
    const SyncPeer *firstMaster() const;
    qint64 now() const { return m_clocks.elapsedMs(); }

    Clocks m_clocks;
    SyncSequenceGuard m_sequence;
    QString m_runId;
    quint64 m_counter = 0;
    std::array<QString, 3> m_problems;
    std::array<qint64, 3> m_problemMs{};
    std::array<qint64, 3> m_problemLoggedMs{};
    SyncClockLock m_clock;
    double m_clockSkewMs = 0;
    double m_positionStamp = 0;
    bool m_enabled = false;
    int m_role = 0;
    QString m_machineName;
    QString m_syncInterface;
    QString m_interfaceProblem;
    QString m_nodeId;
    QString m_status;
    QString m_peersJson;
    bool m_masterOnline = false;
    bool m_splitBrain = false;
    QString m_startFailure;
    bool m_warnedSendFailure = false;
    bool m_warnedTooBig = false;
    QString m_showName;
    int m_showHash = 0;
    int m_fps = 0;
    int m_cue = -1;
    int m_flags = 0;
    int m_transferPort = 0;
    double m_showClock = 0;
    double m_position = 0;
    qint64 m_positionMs = 0;
    QJsonArray m_displays;
    QJsonArray m_masters;
    double m_speed = -1;
    QJsonObject m_machineStats;
    struct UiCommand {
        int on = 0;
        double stamp = 0;
        qint64 expiryMs = 0;
    };
    QHash<QString, UiCommand> m_uiCommands;
    QJsonArray m_nodeOutputs;
    QJsonObject m_matrix;
    QString m_projectId;
    QString m_airCueId;
    QString m_announcedAirCueId;
    bool m_airPending = false;
    QPointer<QUdpSocket> m_syncSocket;
    int m_snapRev = 0;
    QPointer<QUdpSocket> m_previewSocket;
    bool m_wantSnaps = false;
    QHash<int, qint64> m_snapReceivedMs;
    struct SentSnap {
        quint32 hash = 0;
        qint64 sentMs = 0;
    };
    QHash<int, SentSnap> m_snapsSent;
    NodeSnapReplayTable m_snapReplay;
    Sender m_offlineSender;
    QTimer m_beaconTimer;
    QTimer m_housekeepingTimer;
    QTimer m_clockTimer;
    QHash<QString, SyncPeer> m_peers;
};
