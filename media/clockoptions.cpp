#include "media/clockoptions.h"

#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Leading decimal number of the text, held to [-limit, limit]; 0 when it does not start with
// one or a double cannot hold it. "nan" and "inf" are no numbers here: the drawing turns these
// values into pixel positions.
double leadingNumber(const QString &text, double limit)
{
    const QByteArray bytes = text.toUtf8();
    double value = 0.0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return std::clamp(value, -limit, limit);
}

} // namespace

void scanHexColour(const QByteArray &text, uint8_t rgb[3])
{
    unsigned int c[3] = {rgb[0], rgb[1], rgb[2]};
    std::sscanf(text.constData(), "%02x%02x%02x", &c[0], &c[1], &c[2]);
    for (int i = 0; i < 3; ++i)
        rgb[i] = uint8_t(c[i]);
}

ClockOptions parseClockUrl(const QString &text)
{
    ClockOptions options;
    const qsizetype q = text.indexOf(u'?');
    options.analog = (q < 0 ? text : text.left(q)) == QLatin1String("analog");
    if (q < 0)
        return options;
    const QStringList parts = text.mid(q + 1).split(u'&');
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = part.left(eq);
        const QString value = part.mid(eq + 1);
        if (key == QLatin1String("c")) {
            if (value.size() >= 6)
                scanHexColour(value.toUtf8(), options.colour);
        } else if (key == QLatin1String("s")) {
            options.seconds = value != QLatin1String("0");
        } else if (key == QLatin1String("h24")) {
            options.h24 = value != QLatin1String("0");
        } else if (key == QLatin1String("sm")) {
            options.smooth = value != QLatin1String("0");
        } else if (key == QLatin1String("dial")) {
            options.dial = QUrl::fromPercentEncoding(value.toUtf8());
        } else if (key == QLatin1String("dcx")) {
            options.dialCentreX = leadingNumber(value, maxDialCentre);
        } else if (key == QLatin1String("dcy")) {
            options.dialCentreY = leadingNumber(value, maxDialCentre);
        } else if (key == QLatin1String("dh")) {
            options.hourHand = leadingNumber(value, maxHandLength);
        } else if (key == QLatin1String("dm")) {
            options.minuteHand = leadingNumber(value, maxHandLength);
        } else if (key == QLatin1String("ds")) {
            options.secondHand = leadingNumber(value, maxHandLength);
        }
    }
    return options;
}
