#include "platform/aja/fakeaja.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

class CardImpl : public AjaCard
{
    template <typename Fn> auto with(Fn fn) { return m_owner->with(m_index, fn); }

public:
    CardImpl(std::shared_ptr<FakeAja> owner, int index) : m_owner(std::move(owner)), m_index(index) {}

    bool isOpen() override
    {
        return with([](FakeAja::Card &c) { return c.reportsOpen; });
    }
    QString displayName() override { return with([](FakeAja::Card &c) { return c.name; }); }
    bool canCapture() override { return with([](FakeAja::Card &c) { return c.canCapture; }); }
    bool canPlayOut() override
    {
        return with([](FakeAja::Card &c) { return c.canPlayOut; });
    }
    bool supportsVideoFormat(int format) override
    {
        return with([format](FakeAja::Card &c) { return !c.unsupportedFormats.contains(format); });
    }
    bool hasBidirectionalSdi() override { return with([](FakeAja::Card &c) { return c.bidirectional; }); }
    bool acquireStream(uint32_t signature, int64_t) override
    {
        return with([signature](FakeAja::Card &c) {
            c.calls << QStringLiteral("acquire %1").arg(signature, 0, 16);
            return ++c.acquires > 0;
        });
    }
    bool releaseStream(uint32_t signature, int64_t) override
    {
        return with([signature](FakeAja::Card &c) {
            c.calls << QStringLiteral("release %1").arg(signature, 0, 16);
            return ++c.releases > 0;
        });
    }
    bool everyFrameServices(int &mode) override
    {
        return with([&mode](FakeAja::Card &c) {
            mode = c.taskMode;
            return c.taskModeReadable;
        });
    }
    bool setEveryFrameServices(int mode) override
    {
        return with([mode](FakeAja::Card &c) {
            c.calls << QStringLiteral("task mode %1").arg(mode);
            c.taskMode = mode;
            return true;
        });
    }
    bool setSdiTransmitEnable(int, bool enable) override
    {
        return with([enable](FakeAja::Card &c) {
            c.calls << QStringLiteral("transmit %1").arg(enable ? 1 : 0);
            c.sdiTransmit = enable;
            return true;
        });
    }
    bool setUpCapture(int, int) override { return true; }
    int inputVideoFormat(int) override { return with([](FakeAja::Card &c) { return c.format; }); }
    bool setVideoFormat(int, int format) override
    {
        return with([format](FakeAja::Card &c) {
            c.calls << QStringLiteral("format %1").arg(format);
            c.videoFormat = format;
            return ++c.formatSets > 0;
        });
    }
    bool activeSize(int format, int &width, int &height, int &bytes) override
    {
        if (!FakeAja::formatSize(format, width, height))
            return false;
        bytes = width * height * 2;
        return true;
    }
    bool setInputFrame(int, int) override { return true; }
    bool waitForInputVerticalInterrupt(int) override
    {
        std::unique_lock lock(m_owner->mutex);
        FakeAja::Card &c = m_owner->cards[size_t(m_index)];
        if (c.pendingInterrupts <= 0)
            m_owner->interrupt.wait_for(lock, std::chrono::milliseconds(1));
        if (c.pendingInterrupts <= 0)
            return false;
        --c.pendingInterrupts;
        return true;
    }
    bool dmaReadFrame(int, uint8_t *buffer, int bytes) override
    {
        return with([buffer, bytes](FakeAja::Card &c) {
            if (c.dmaFails || !buffer)
                return false;
            for (int i = 0; i < bytes; ++i)
                buffer[i] = uint8_t(c.fill[i % c.fill.size()]);
            return true;
        });
    }
    bool enableChannel(int channel) override
    {
        return record(QStringLiteral("enable %1").arg(channel));
    }
    bool setOutputMode(int channel) override
    {
        return record(QStringLiteral("output %1").arg(channel));
    }
    bool setFrameBufferFormat(int, int frameBufferFormat) override
    {
        return with([frameBufferFormat](FakeAja::Card &c) {
            c.calls << QStringLiteral("frame buffer %1").arg(frameBufferFormat);
            c.frameBufferFormat = frameBufferFormat;
            return true;
        });
    }
    bool connect(int input, int output) override
    {
        return record(QStringLiteral("connect %1 %2").arg(input).arg(output));
    }
    bool setOutputFrame(int, int frame) override
    {
        return with([frame](FakeAja::Card &c) {
            if (c.outputFrame < 0)
                c.calls << QStringLiteral("output frame %1").arg(frame);
            c.outputFrame = frame;
            return true;
        });
    }
    bool dmaWriteFrame(int frame, const uint8_t *buffer, int bytes) override
    {
        return with([frame, buffer, bytes](FakeAja::Card &c) {
            if (c.dmaWriteThrows)
                throw std::runtime_error("the AJA driver failed");
            if (c.dmaWriteFailures != 0 || !buffer || bytes <= 0 || frame < 0 || frame > 1) {
                if (c.dmaWriteFailures > 0)
                    --c.dmaWriteFailures;
                return false;
            }
            ++c.dmaWrites;
            c.lastWrittenFrame = frame;
            c.written[frame] = QByteArray(reinterpret_cast<const char *>(buffer), bytes);
            return true;
        });
    }
    bool waitForOutputVerticalInterrupt(int) override
    {
        const int ms = with([](FakeAja::Card &c) { return c.outputDelayMs; });
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    void close() override
    {
        with([](FakeAja::Card &c) {
            c.calls << QStringLiteral("close");
            return ++c.closes;
        });
    }

private:
    bool record(const QString &call)
    {
        return with([&call](FakeAja::Card &c) {
            c.calls << call;
            return true;
        });
    }
    std::shared_ptr<FakeAja> m_owner;
    int m_index;
};

} // namespace

bool FakeAja::formatSize(int format, int &width, int &height)
{
    switch (format) {
    case 1: // 1080i50
        width = 1920;
        height = 1080;
        return true;
    case 2: // 720p50
        width = 1280;
        height = 720;
        return true;
    case 3: // a tiny test format
        width = 8;
        height = 4;
        return true;
    case 4:
        width = 16;
        height = 8;
        return true;
    default:
        return false;
    }
}

int FakeAja::addCard(const Card &card)
{
    std::lock_guard lock(mutex);
    cards.push_back(card);
    return int(cards.size()) - 1;
}

void FakeAja::pulse(int card, int count)
{
    {
        std::lock_guard lock(mutex);
        cards[size_t(card)].pendingInterrupts += count;
    }
    interrupt.notify_all();
}

int FakeAja::deviceCount()
{
    std::lock_guard lock(mutex);
    return int(cards.size());
}

std::unique_ptr<AjaCard> FakeAja::open(int position)
{
    std::lock_guard lock(mutex);
    if (position < 0 || position >= int(cards.size()) || !cards[size_t(position)].openable)
        return nullptr;
    return std::make_unique<CardImpl>(shared_from_this(), position);
}
