#include "ai/qttimersource.h"

#include <QTimer>

namespace
{
class QtAiTimer : public AiTimer
{
public:
    QtAiTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (onTimeout)
                onTimeout();
        });
    }
    void start(int ms) override { m_timer.start(ms); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
};
} // namespace

std::unique_ptr<AiTimer> QtTimerSource::makeTimer()
{
    return std::make_unique<QtAiTimer>();
}
