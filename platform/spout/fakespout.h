#pragma once

#include "platform/spout/spoutapi.h"

#include <QList>

#include <memory>
#include <mutex>

// Spout senders registered inside the process; the first registered one is the active sender.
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

    std::mutex mutex;
    QList<std::shared_ptr<Sender>> senders;
    bool openFails = false;
    int releaseCount = 0;
};
