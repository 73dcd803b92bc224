#pragma once

#include "platform/ndi/ndiapi.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

// An NDI network inside the process: senders announce themselves as "FAKEHOST (name)", receivers
// connect by full name and take the newest frame. Waits last at most one millisecond of real
// time, so the sources' own clocks decide every timeout.
class FakeNdi : public NdiApi, public std::enable_shared_from_this<FakeNdi>
{
public:
    struct Sender {
        QByteArray fullName;
        QByteArray pixels;
        NdiVideoFrame frame;
        uint64_t sequence = 0;
        bool alive = true;
    };

    // Counters the tests read.
    int receiversCreated();
    int findersCreated();
    int captures();
    int sendersCreated();
    void setFinderFails(bool fails);
    void setSenderFails(bool fails);
    void setReceiverFails(bool fails);
    // The next capture of every receiver reports an error.
    void failNextCapture();

    bool initialize() override { return true; }
    std::unique_ptr<NdiFinder> createFinder() override;
    std::unique_ptr<NdiReceiver> createReceiver(const NdiReceiverSettings &settings) override;
    std::unique_ptr<NdiSender> createSender(const QByteArray &name, bool clockVideo, bool clockAudio) override;

    // A slow runtime: every send takes this long (real time).
    std::atomic<int> sendDelayMs{0};
    // A broken runtime: every send throws.
    std::atomic<bool> sendThrows{false};

    // Used by the fake's own objects.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<QByteArray, std::shared_ptr<Sender>> senders;
    bool finderFails = false;
    bool receiverFails = false;
    bool senderFails = false;
    int senderCount = 0;
    int errorCaptures = 0;
    int receiverCount = 0;
    int finderCount = 0;
    int captureCount = 0;
};
