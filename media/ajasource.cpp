#include "media/ajasource.h"

AjaSource::AjaSource(int cardIndex)
    : LiveInputSource(QStringLiteral("aja"), QString::number(cardIndex), Rgba8)
{
}

