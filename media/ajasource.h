#pragma once

#include "media/liveinputsource.h"

// The first SDI input of one AJA card ("aja://" followed by the card number). Its thread sets the
// card up for capture, reads each frame by DMA as 8-bit YCbCr and converts it to RGBA; it ignores
// SETUP's switch and use, and a card that cannot be opened leaves it offline for good.
class AjaSource : public LiveInputSource
{
public:
    explicit AjaSource(int cardIndex);
    ~AjaSource() override;

    // Copies the overlap of the stored frame and the requested size.
    void copyLatestFrame(void *dst, int dstPitch, int w, int h) override;
    int64_t lastArrivalTime() override;

protected:
    void run() override;

private:
    const int m_card;
    LiveFrame m_back;
};
