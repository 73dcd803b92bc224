#pragma once

#include "platform/aja/ajaapi.h"

#include <QList>
#include <QStringList>

#include <condition_variable>
#include <map>
#include <mutex>

// AJA cards inside the process. Each input vertical interrupt waits (at most a millisecond of real
// time) for the test to release a frame with `pulse`; the DMA read gives bytes of the current
// format filled with the card's fill byte pattern. Output interrupts come at once (or after the
// card's output delay); DMA writes keep the bytes of the last picture per card frame.
class FakeAja : public AjaApi, public std::enable_shared_from_this<FakeAja>
{
public:
    struct Card {
        QString name = QStringLiteral("Fake AJA");
        bool canCapture = true;
        bool bidirectional = true;
        bool openable = true;
        int format = 0; // what the input detects; 0: no signal
        int savedTaskMode = 1;
        int taskMode = 1;
        bool taskModeReadable = true;
        bool dmaFails = false;
        int pendingInterrupts = 0;
        int acquires = 0;
        int releases = 0;
        int closes = 0;
        int formatSets = 0;
        bool sdiTransmit = true;
        QByteArray fill{"\x80\x10\x80\x10", 4}; // UYVY pattern of the picture
        // Output side.
        bool canPlayOut = true;
        bool reportsOpen = true;
        QList<int> unsupportedFormats;
        int dmaWriteFailures = 0; // the next writes that fail; -1: every one
        bool dmaWriteThrows = false;
        int outputDelayMs = 0; // a slow card: each output interrupt takes this long (real time)
        int outputFrame = -1;
        int videoFormat = 0;
        int frameBufferFormat = 0;
        int dmaWrites = 0;
        int lastWrittenFrame = -1;
        QByteArray written[2];
        QStringList calls; // the set-up and release calls, in order
    };

    // The formats the fake cards know: number -> active width, height.
    static bool formatSize(int format, int &width, int &height);

    int addCard(const Card &card);
    template <typename Fn> auto with(int card, Fn fn)
    {
        std::lock_guard lock(mutex);
        return fn(cards[size_t(card)]);
    }
    // Lets the next `count` interrupts of the card happen.
    void pulse(int card, int count = 1);

    int deviceCount() override;
    std::unique_ptr<AjaCard> open(int position) override;

    std::mutex mutex;
    std::condition_variable interrupt;
    std::vector<Card> cards;
};
