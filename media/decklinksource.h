#pragma once

#include "media/liveinputsource.h"
#include "platform/decklink/decklinkapi.h"

#include <atomic>
#include <mutex>
#include <vector>

// One DeckLink card input ("decklink://" followed by the device number), delivering UYVY. Its
// thread opens the input (retrying every second, every 3 s while the card profile switches the
// connector off) and lets go of it when SETUP switches it off or a card profile change asks;
// frames and format changes arrive on the driver's threads, are deinterlaced and downscaled as
// the per-input tables say, and are published by a buffer swap.
class DeckLinkSource : public LiveInputSource, public DeckLinkInputCallback
{
public:
    // The card syncs for this long after the source is made before a missing signal counts.
    static constexpr int64_t kNoSignalGraceMs = 2000;

    explicit DeckLinkSource(int inputIndex);
    ~DeckLinkSource() override;

    // Whether an input of this process uses device 0..7 (the outputs keep away from it).
    static bool inputInUse(int cardIndex);
    // A frame without signal makes the input offline at once once a signal was seen since the
    // open, otherwise only after the grace.
    static bool noSignalMeansOffline(bool hadSignal, int64_t msSinceCreated);

    void setActive(bool active) override;
    void setEnabled(bool enabled) override;
    // Whether the card input is open and streaming.
    bool isEnabled() override;
    QString modeText() override;

    void videoInputFormatChanged(uint32_t events, const DeckLinkDisplayMode &mode, uint32_t detectedFlags) override;
    void videoInputFrameArrived(DeckLinkInputFrame *frame) override;

protected:
    void run() override;

private:
    bool openInput(QString &error, bool &profileOff, int attempts);
    void closeInput();

    const int m_index;
    int64_t m_createdMs = 0;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_hadSignal{false};
    std::atomic<bool> m_accepting{false};
    std::mutex m_callbackMutex;
    std::shared_ptr<DeckLinkInput> m_input;
    bool m_detection = false;
    std::atomic<uint32_t> m_mode{kDeckMode1080i50};
    std::atomic<bool> m_interlaced{true};
    std::atomic<bool> m_lowerFirst{false};
    std::atomic<double> m_rate{0.0};
    // The arrival thread's own buffers.
    std::vector<uint8_t> m_scaled;
    LiveFrame m_spare;
    // Under the frame mutex.
    int m_capturedW = 0;
    int m_capturedH = 0;
};
