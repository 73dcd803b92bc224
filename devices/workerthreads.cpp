#include "devices/workerthreads.h"

#include <atomic>
#include <system_error>

namespace
{

std::atomic<bool> g_failForTest{false};

} // namespace

bool startWorkerThread(std::thread &out, std::function<void()> body, QString *error)
{
    try {
        if (g_failForTest.load())
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        out = std::thread(std::move(body));
        return true;
    } catch (const std::system_error &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

void setWorkerThreadStartsFailForTest(bool fail)
{
    g_failForTest.store(fail);
}
