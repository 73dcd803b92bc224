#pragma once

#include "devices/outputslotloop.h"
#include "devices/sdiproblems.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// One registered SDI output of DeckLinkOut or AjaOut. index, device index, size and fps never
// change after the thread starts; the worker reads only its own record.
struct SdiWorker {
    int index = 0;
    int deviceIndex = 0;
    int width = 0;
    int height = 0;
    int fps = 25;
    std::atomic<bool> running{true};
    // Set by the worker when it gives up; never cleared.
    std::atomic<bool> failed{false};
    qint64 startMs = 0; // wall clock
    quint64 serial = 0; // which worker of the service this is, counted from 1
    SdiProblems *problems = nullptr;
    std::thread thread;

    // From the worker's thread, queued to the service's thread.
    void postProblem(const QString &text) const { problems->postProblem(index, serial, text); }
    void postProblemClear() const { problems->postProblemClear(index, serial); }
};

// Where the two SDI services differ.
struct SdiRules {
    const char *tag;   // of the service's own log lines ("sdiout", "ajaout")
    qint64 holdMs;     // a failed worker with unchanged arguments stays this long
    bool defaultSize;  // a size of 0 or less becomes 1920x1080
    bool clearOnCalls; // setOut and stopFrom clear an output's problem (else: the worker does)
};

// The worker map of an SDI output service: keep-or-replace with the failed flag's hold time,
// synchronous stops, and the problem table's part in them. setOut and stopFrom run on the GUI
// thread and hold the worker mutex for their whole duration, joins included.
class SdiWorkers
{
public:
    using Body = std::function<void(SdiWorker &)>;
    // Milliseconds of the wall clock.
    using WallClock = std::function<qint64()>;

    SdiWorkers(SdiRules rules, SdiProblems *problems, Body body);
    // Stops and joins every worker; posts no problem.
    ~SdiWorkers();
    SdiWorkers(const SdiWorkers &) = delete;
    SdiWorkers &operator=(const SdiWorkers &) = delete;

    void setOut(int i, bool on, int dev, int w, int h, int fps);
    void stopFrom(int firstIdx);

    void setClockForTest(WallClock clock);
    // For tests: the registered workers (index -> failed).
    std::map<int, bool> workers();

    // Clears running and joins the worker's thread on the calling thread.
    static void stopSdiWorker(std::unique_ptr<SdiWorker> worker);

private:
    void stopAndRemove(std::map<int, std::unique_ptr<SdiWorker>>::iterator it);

    SdiRules m_rules;
    SdiProblems *m_problems;
    Body m_body;
    WallClock m_clock;
    quint64 m_serial = 0;
    std::mutex m_mutex;
    std::map<int, std::unique_ptr<SdiWorker>> m_workers;
};
