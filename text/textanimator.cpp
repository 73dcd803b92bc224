#include "text/textanimator.h"

#include "text/stylevalues.h"

TextAnimator TextAnimator::fromStyleMap(const QVariantMap &map)
{
    TextAnimator a;
    if (map.isEmpty() || !StyleValues::flag(map, QStringLiteral("on"), false))
        return a;
    using V = StyleValues;
    a.enabled = true;
    a.selector = V::flag(map, QStringLiteral("selector"), a.selector);
    a.basedOn = V::integer(map, QStringLiteral("basedOn"), a.basedOn);
    a.mode = V::integer(map, QStringLiteral("mode"), a.mode);
    a.shape = V::integer(map, QStringLiteral("shape"), a.shape);
    a.start = V::number(map, QStringLiteral("start"), a.start);
    a.end = V::number(map, QStringLiteral("end"), a.end);
    a.offset = V::number(map, QStringLiteral("offset"), a.offset);
    a.amount = V::number(map, QStringLiteral("amount"), a.amount);
    a.smooth = V::number(map, QStringLiteral("smooth"), a.smooth);
    a.easeHigh = V::number(map, QStringLiteral("easeHigh"), a.easeHigh);
    a.easeLow = V::number(map, QStringLiteral("easeLow"), a.easeLow);
    a.random = V::flag(map, QStringLiteral("random"), a.random);
    a.seed = V::integer(map, QStringLiteral("seed"), a.seed);
    a.opacity = V::number(map, QStringLiteral("opacity"), a.opacity);
    a.posX = V::number(map, QStringLiteral("posX"), a.posX);
    a.posY = V::number(map, QStringLiteral("posY"), a.posY);
    a.scaleX = V::number(map, QStringLiteral("scaleX"), a.scaleX);
    a.scaleY = V::number(map, QStringLiteral("scaleY"), a.scaleY);
    a.rotation = V::number(map, QStringLiteral("rot"), a.rotation);
    a.tracking = V::number(map, QStringLiteral("tracking"), a.tracking);
    a.blurX = V::number(map, QStringLiteral("blurX"), a.blurX);
    a.blurY = V::number(map, QStringLiteral("blurY"), a.blurY);
    return a;
}
