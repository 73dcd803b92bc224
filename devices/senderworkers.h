#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// One running NDI or Spout output. index, name and fps never change after the thread starts; the
// worker reads only its own record.
struct SenderWorker {
    int index = 0;
    QByteArray name; // UTF-8
    int fps = 25;
    std::atomic<bool> running{true};
    // Set when the thread body returns, for whatever reason (stop, failure, exception).
    std::atomic<bool> ended{false};
    std::thread thread;
};

// The worker map that NdiOut and SpoutOut share: at most one worker per output index, the
// keep-or-replace rule of setOut, stops without waiting, and the joins of shutdown. Called on the
// GUI thread; the map and its mutex are never touched by workers.
class SenderWorkers
{
public:
    using Body = std::function<void(SenderWorker &)>;

    // `tag` names the service in its own log lines ("ndiout", "spoutout").
    SenderWorkers(const char *tag, Body body);
    // Stops and joins every worker.
    ~SenderWorkers();
    SenderWorkers(const SenderWorkers &) = delete;
    SenderWorkers &operator=(const SenderWorkers &) = delete;

    void setOut(int i, bool on, const QString &name, int fps);
    void stopFrom(int firstIdx);

    // For tests: the indexes with a registered worker, and whether that worker has ended.
    std::map<int, bool> workers();

private:
    void start(std::unique_ptr<SenderWorker> worker);
    static void stopSenderWorker(std::unique_ptr<SenderWorker> worker);
    void stopSenderWorkerDetached(std::unique_ptr<SenderWorker> worker);

    const char *m_tag;
    Body m_body;
    std::mutex m_mutex;
    std::map<int, std::unique_ptr<SenderWorker>> m_workers;
};
