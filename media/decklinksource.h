#pragma once

#include "media/liveinputsource.h"

// One DeckLink card input ("decklink://" followed by the card index), delivering UYVY.
class DeckLinkSource : public LiveInputSource
{
public:
    explicit DeckLinkSource(int cardIndex);
    ~DeckLinkSource() override;

    // Whether an input of this process uses card 0..7 (the outputs keep away from it).
    static bool inputInUse(int cardIndex);

    void setActive(bool active) override;
    void setEnabled(bool enabled) override;
    // Whether the card input is open.
    bool isEnabled() override;
    int64_t lastArrivalTime() override;
    QString modeText() override;

private:
    const int m_cardIndex;
};
