#include "diagnostics/titleprobe.h"

#include <cmath>

TitleProbe::TitleProbe(QVariantMap map) : styleMap(std::move(map)) {}

void TitleProbe::setText(const QString &text)
{
    styleMap.insert(QStringLiteral("str"), text);
    style = TextStyle();
    parseTextStyle(styleMap, style);
    drawn = renderTitleImage(style, 1920, 1080);
    quad = titleQuadNdc(style, 1920, 1080, drawn.rect);
    left = (double(quad.left) + 1.0) * 0.5 * 1920.0;
    top = (1.0 - double(quad.top)) * 0.5 * 1080.0;
    setMargin(0);
}

void TitleProbe::setMargin(int margin)
{
    areaX = int(std::floor(left)) - margin;
    areaY = int(std::floor(top)) - margin;
    areaW = drawn.image.width() + 2 * margin;
    areaH = drawn.image.height() + 2 * margin;
}
