#include "qml/audiodecksync.h"

#include "qml/qmlcall.h"
#include "qml/steptimer.h"

ZM_QML_TYPE(AudioDeckSync);

AudioDeckSync::AudioDeckSync(QObject *parent)
    : QObject(parent), m_timer(new StepTimer(kPeriodMs, StepTimer::Shot::Repeating, this))
{
    connect(m_timer, &StepTimer::triggered, this, &AudioDeckSync::syncNow);
    connect(m_timer, &StepTimer::runningChanged, this, &AudioDeckSync::runningChanged);
}

AudioDeckSync::~AudioDeckSync() = default;

bool AudioDeckSync::running() const
{
    return m_timer->running();
}

void AudioDeckSync::setRunning(bool on)
{
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}

void AudioDeckSync::useClock(StepClock *clock)
{
    m_timer->useClock(clock);
}

void AudioDeckSync::syncNow()
{
    if (!m_audio || !QmlCall::truthy(QmlCall::get(m_audio, "ready")))
        return;
    for (int d = 0; d < 2; ++d) {
        const QByteArray ph = "deck" + QByteArray::number(d) + "Ph";
        const QByteArray play = "deck" + QByteArray::number(d) + "Play";
        const double playhead = QmlCall::get(m_onair, ph.constData()).toDouble();
        const double gain = QmlCall::call(m_onair, "deckAudioGain", {d}).value_or(1.0).toDouble();
        const QVariant mirror = QmlCall::get(m_cue, "mirrorDeck");
        const int selector = mirror.isValid() && mirror.toInt() == d ? 2 : d;
        const QVariant tracks =
            QmlCall::call(m_compositor, "composeAudioList", {selector, playhead, gain})
                .value_or(QVariantList());
        QmlCall::call(m_audio, "syncDeck",
                      {d == 0 ? QStringLiteral("progA") : QStringLiteral("progB"),
                       QmlCall::list(tracks), playhead,
                       QmlCall::truthy(QmlCall::get(m_onair, play.constData())), true});
    }
    // The editor previews silently; its deck never holds a track.
    QmlCall::call(m_audio, "syncDeck",
                  {QStringLiteral("edit"), QVariantList(),
                   QmlCall::get(m_cue, "playhead").toDouble(), false, false});
    const QVariant times = QmlCall::call(m_compositor, "routeClipTimes").value_or(QVariantMap());
    const QVariant routed = QmlCall::call(m_matrix, "matrixAudioList", {QmlCall::plain(times)})
                                .value_or(QVariantList());
    QmlCall::call(m_audio, "syncDeck",
                  {QStringLiteral("matrix"), QmlCall::list(routed), 0.0, true, true});
}
