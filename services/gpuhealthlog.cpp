#include "services/gpuhealthlog.h"

namespace
{

constexpr int kDefaultWarnC = 83;
constexpr qint64 kHealthLineEveryMs = 60000;

int warnOf(int tempWarn)
{
    return tempWarn > 0 ? tempWarn : kDefaultWarnC;
}

} // namespace

int GpuHealthLog::thermalState(int temp, int tempWarn, int clockPct, int load)
{
    if (temp < warnOf(tempWarn) - 5)
        return 0;
    return clockPct >= 1 && clockPct <= 84 && load >= 50 ? 2 : 1;
}

QString GpuHealthLog::step(const QVariantMap &card, qint64 nowMs)
{
    const auto value = [&card](const char *key) {
        return card.value(QLatin1String(key), -1).toInt();
    };
    const int temp = value("temp");
    if (temp < 0)
        return {};
    const int warn = warnOf(value("tempWarn"));
    const int state = thermalState(temp, value("tempWarn"), value("clockPct"), value("load"));

    const char *word = nullptr;
    if (state != m_lastState)
        word = state == 2 ? "HOT, CLOCKS DOWN" : state == 1 ? "HOT" : "back to normal";
    else if (nowMs - m_lastLineMs >= kHealthLineEveryMs)
        word = "health";
    if (!word)
        return {};
    m_lastState = state;
    m_lastLineMs = nowMs;
    return QString::asprintf("[gpu] %s %s: %d C (throttle from %d C) \u00b7 clock %d%% \u00b7 load "
                             "%d%% \u00b7 fan %d rpm",
                             word,
                             card.value(QStringLiteral("name")).toString().toUtf8().constData(),
                             temp, warn, value("clockPct"), value("load"), value("fan"));
}
