#pragma once

#include "media/liveinputsource.h"

// One AJA card input ("aja://" followed by the card index); it ignores SETUP's switch and use.
class AjaSource : public LiveInputSource
{
public:
    explicit AjaSource(int cardIndex);
};
