#include "devices/deckmodetext.h"

#include "platform/decklink/decklinkapi.h"

QString deckModeText(const DeckLinkDisplayMode &mode)
{
    const bool fields = mode.fieldDominance == kDeckFieldLowerFirst || mode.fieldDominance == kDeckFieldUpperFirst;
    const double rate = mode.frameDuration >= 1 ? double(mode.timeScale) / double(mode.frameDuration) : 0.0;
    return QStringLiteral("%1x%2%3%4")
        .arg(mode.width)
        .arg(mode.height)
        .arg(fields ? QStringLiteral("i") : QStringLiteral("p"))
        .arg(rate > 0 ? QString::number(rate, 'g', 4) : QString());
}

QString fourccText(uint32_t code)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(char16_t((code >> shift) & 0xff));
    return text;
}

QString profileLabel(const QString &code)
{
    if (code.size() != 4 || !code[0].isDigit())
        return code;
    const int d = code[0].digitValue();
    QString label = d == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(d);
    if (code.mid(2, 2) == QLatin1String("fd"))
        label += QStringLiteral(" \u00b7 full duplex \u2014 input AND output on one device");
    else
        label += QStringLiteral(" \u00b7 half duplex \u2014 each connector is an input OR an output");
    return label;
}
