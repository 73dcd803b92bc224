#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

// The "[gpu]" health lines of the render card: one whenever its thermal state changes (normal,
// hot, hot with the clock pulled down under load) and otherwise one a minute.
class GpuHealthLog
{
public:
    // 0 normal, 1 hot, 2 hot with its clocks down. warn is the card's throttle temperature, or
    // 83 C when it does not say.
    static int thermalState(int temp, int tempWarn, int clockPct, int load);

    // One sample of the card's map (the keys "name", "temp", "tempWarn", "clockPct", "load",
    // "fan"). Returns the line to log, or an empty text; nothing for a card without a
    // temperature.
    QString step(const QVariantMap &card, qint64 nowMs);

private:
    int m_lastState = 0;
    qint64 m_lastLineMs = 0;
};
