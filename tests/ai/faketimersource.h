#pragma once

#include "ai/aitimer.h"
#include "ai/aitimersource.h"

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <vector>

// A clock that moves only when the test says so.
class FakeTimerSource : public AiTimerSource
{
public:
    class Timer : public AiTimer
    {
    public:
        explicit Timer(FakeTimerSource *source) : m_source(source) {}
        ~Timer() override { std::erase(m_source->m_timers, this); }
        void start(int ms) override
        {
            m_interval = ms;
            m_due = m_source->m_now + ms;
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }
        int interval() const override { return m_interval; }
        qint64 due() const { return m_due; }
        void fire()
        {
            m_active = false;
            if (onTimeout)
                onTimeout();
        }

    private:
        FakeTimerSource *m_source;
        int m_interval = 0;
        qint64 m_due = 0;
        bool m_active = false;
    };

    std::unique_ptr<AiTimer> makeTimer() override
    {
        auto t = std::make_unique<Timer>(this);
        m_timers.push_back(t.get());
        return t;
    }

    // Moves the clock on, firing every timer that falls due, earliest first.
    void advance(qint64 ms)
    {
        const qint64 end = m_now + ms;
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : m_timers)
                if (t->isActive() && t->due() <= end && (!next || t->due() < next->due()))
                    next = t;
            if (!next)
                break;
            m_now = next->due();
            next->fire();
        }
        m_now = end;
    }
    qint64 now() const { return m_now; }
    int activeCount() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(),
                                 [](Timer *t) { return t->isActive(); }));
    }

private:
    friend class Timer;
    qint64 m_now = 0;
    std::vector<Timer *> m_timers;
};
