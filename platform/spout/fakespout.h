#pragma once

#include "platform/spout/spoutapi.h"

#include <QList>

#include <atomic>
#include <memory>
#include <mutex>

// Spout senders registered inside the process; the first registered one is the active sender. A
// texture send reads the picture back on its device, so receivers of the registry see its pixels.
class FakeSpout : public SpoutApi, public std::enable_shared_from_this<FakeSpout>
{
public:
    struct Sender {
        QByteArray name;
        int width = 0;
        int height = 0;
        QByteArray pixels;
        uint64_t sequence = 0;
    };

    std::unique_ptr<SpoutDx> create() override;
    void setOpenFails(bool fails);
    int releases();
    // Names of the registered senders, in registration order.
    QList<QByteArray> senderNames();

    // A slow SDK: every texture send takes this long (real time).
    std::atomic<int> sendDelayMs{0};
    // The SDK refuses every texture send.
    std::atomic<bool> sendFails{false};
    // Texture sends taken, and the output-side opens and closes of Direct3D 11.
    std::atomic<int> texturesSent{0};
    std::atomic<int> deviceOpens{0};
    std::atomic<int> deviceCloses{0};

    std::mutex mutex;
    QList<std::shared_ptr<Sender>> senders;
    // Names given to instances that have not sent yet: taken all the same.
    QList<QByteArray> reservedNames;
    bool openFails = false;
    int releaseCount = 0;
};
