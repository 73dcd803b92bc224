#pragma once

#include "core/qmltypes.h"
#include "lighting/artnetsender.h"
#include "lighting/datagramsocket.h"
#include "lighting/pixelpatch.h"
#include "lighting/sacnsender.h"
#include "lighting/universerender.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Turns the pictures of the pixel-mapping outputs into Art-Net or sACN. One worker thread per
// started output reads the output's shared picture "out|N" back on a device of its own, paced
// to the output's rate, renders the universes from a private copy of the patch and hands them
// to the GUI thread, where the sender of the chosen protocol writes them, after the output
// delay when one is set. Properties, invokables and sending run on the GUI thread.
class PixelOut : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool sending READ sending WRITE setSending NOTIFY stateChanged)
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY stateChanged)
    Q_PROPERTY(bool sync READ sync WRITE setSync NOTIFY stateChanged)
    Q_PROPERTY(int syncsSent READ syncsSent NOTIFY stateChanged)
    Q_PROPERTY(int outputDelayMs READ outputDelayMs WRITE setOutputDelayMs NOTIFY stateChanged)
    Q_PROPERTY(QString protocol READ protocol WRITE setProtocol NOTIFY stateChanged)
    Q_PROPERTY(int sacnPriority READ sacnPriority WRITE setSacnPriority NOTIFY stateChanged)
    Q_PROPERTY(int sacnSyncUniverse READ sacnSyncUniverse WRITE setSacnSyncUniverse
                   NOTIFY stateChanged)
    Q_PROPERTY(QString sacnSyncGroup READ sacnSyncGroup NOTIFY stateChanged)
    Q_PROPERTY(int sacnUniverseMax READ sacnUniverseMax CONSTANT)
    Q_PROPERTY(QString outInterface READ outInterface WRITE setOutInterface NOTIFY stateChanged)
    Q_PROPERTY(QString interfaceProblem READ interfaceProblem NOTIFY stateChanged)
    Q_PROPERTY(QVariantList netInterfaces READ netInterfaces NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(int packetsSent READ packetsSent NOTIFY stateChanged)
    Q_PROPERTY(int framesDropped READ framesDropped NOTIFY stateChanged)
    Q_PROPERTY(int transmittingOut READ transmittingOut NOTIFY stateChanged)
    Q_PROPERTY(bool soleWall READ soleWall NOTIFY stateChanged)
public:
    // Steady-clock milliseconds, as the workers pace themselves.
    using Clock = std::function<double()>;
    // Runs the call after the delay in ms on the GUI thread.
    using Scheduler = std::function<void(int, std::function<void()>)>;

    static constexpr int kMaxInFlight = 3;
    static constexpr int kMaxDelayed = 512;
    static constexpr int kDefaultFps = 25;
    static constexpr int kSacnUniverseMax = 63999;
    static constexpr int kMaxDelayMs = 1000;

    explicit PixelOut(QObject *parent = nullptr);
    // Sockets for both senders, the workers' clock (null: the steady clock) and the delay
    // timers (null: precise single-shot timers on this object).
    PixelOut(DatagramSocketFactory sockets, Clock clock, Scheduler later = {},
             QObject *parent = nullptr);
    ~PixelOut() override;

    bool sending() const;
    QString target() const { return m_artNet->target(); }
    bool sync() const { return m_artNet->sync(); }
    int syncsSent() const;
    int outputDelayMs() const { return m_outputDelayMs.load(); }
    QString protocol() const;
    int sacnPriority() const { return m_sacn->priority(); }
    int sacnSyncUniverse() const { return m_sacn->syncUniverse(); }
    QString sacnSyncGroup() const;
    int sacnUniverseMax() const { return kSacnUniverseMax; }
    QString outInterface() const { return m_artNet->adapter(); }
    QString interfaceProblem() const;
    QVariantList netInterfaces() const;
    QString status() const;
    int packetsSent() const;
    int framesDropped() const { return m_framesDropped.load(); }
    int transmittingOut() const;
    bool soleWall() const { return m_runningCount.load() == 1; }

    void setSending(bool on);
    void setTarget(const QString &text);
    void setSync(bool on);
    void setOutputDelayMs(int ms);
    void setProtocol(const QString &text);
    void setSacnPriority(int p);
    void setSacnSyncUniverse(int u);
    void setOutInterface(const QString &name);

    Q_INVOKABLE QString routeFor(int universe) const;
    Q_INVOKABLE void setPatchJson(const QString &json);
    Q_INVOKABLE void setOut(int i, bool on, int fps);
    Q_INVOKABLE void stopFrom(int firstIdx);

    // The hand-over from a worker (any thread): posted to the GUI thread while fewer than three
    // frames wait there, else dropped and counted.
    void queueFrame(const DmxUniverseFrame &universes);
    int fixtureCount() const;
    // Pictures read back and rendered by all workers since start.
    int framesRendered() const { return m_framesRendered.load(); }
    // New pictures the workers noticed, rendered or skipped by their pacing.
    int picturesSeen() const { return m_picturesSeen.load(); }
    // Output indexes with a worker, ascending.
    QList<int> workerOutputs() const;
    // The rate a worker of that output runs at; 0 without one.
    int workerFps(int i) const;
    // Frames of every worker handed over or waiting for their delay.
    int framesInFlight() const { return m_inFlight.load(); }
    int framesDelayed() const { return m_delayed.load(); }
    bool useSacn() const { return m_useSacn; }
    ArtNetSender *artNet() const { return m_artNet; }
    // Universe -> address of the enabled node that takes it; a later node wins an overlap.
    static QMap<int, QString> nodeRoutes(const PixelPatch &patch);
    SacnSender *sacn() const { return m_sacn; }

    // The engine's verbose-logging switch, which the workers read for their frame-rate lines.
    static void setVerboseSwitch(const std::atomic<bool> *flag);

signals:
    void stateChanged();

private:
    struct Worker {
        int index = 0;
        int fps = kDefaultFps;
        std::atomic<bool> running{true};
        std::thread thread;
        PixelOut *service = nullptr;
    };

    static void pixelOutWorker(Worker *w);
    static void stopWorker(std::unique_ptr<Worker> &w);
    bool startWorker(int i, int fps);
    void deliverFrame(const DmxUniverseFrame &universes, int generation);
    void sendFrame(const DmxUniverseFrame &universes, int generation, bool delayed);
    PixelPatch patchCopy() const;
    void stopAllWorkers();

    ArtNetSender *m_artNet;
    SacnSender *m_sacn;
    Clock m_clock;
    Scheduler m_later;
    bool m_useSacn = false;
    PixelPatch m_patch;
    mutable QMutex m_patchMutex;
    mutable QMutex m_workerMutex;
    std::map<int, std::unique_ptr<Worker>> m_workers;
    std::atomic<int> m_runningCount{0};
    std::atomic<int> m_outputDelayMs{0};
    std::atomic<int> m_generation{0};
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_delayed{0};
    std::atomic<int> m_framesDropped{0};
    std::atomic<int> m_framesRendered{0};
    std::atomic<int> m_picturesSeen{0};
};
