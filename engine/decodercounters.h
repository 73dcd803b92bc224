#pragma once

#include <QtGlobal>

// Process-wide counts of the render thread's source binding, never reset: sources opened fresh
// (not taken over from another holder) and decoders given up because no layer needs them.
quint64 decoderOpenCount();
quint64 decoderGiveUpCount();
void noteDecoderOpen();
void noteDecodersGivenUp(quint64 n);
