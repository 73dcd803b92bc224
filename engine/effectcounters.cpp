#include "engine/effectcounters.h"

std::atomic<quint64> effectPassCount{0};
std::atomic<quint64> boxedEffectLayers{0};
std::atomic<qint64> fxBufferBytes{0};
