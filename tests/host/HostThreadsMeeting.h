#pragma once

#include "HostVerdicts.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace HostChecks
{
// Runs `first` at once and `second` after `delay`, each on a host thread of its own, and
// returns once both have ended. Two that have not ended within ten seconds hang: `what`
// is reported failed and the program exits, since their threads cannot be joined.
template <typename First, typename Second>
void runMeetingOrExitOnHang (First&& first, Second&& second, std::chrono::microseconds delay, const std::string& what)
{
    std::mutex lock;
    std::condition_variable changed;
    int ended = 0;
    const auto end = [&]
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++ended;
        changed.notify_all();
    };
    std::thread one (
        [&]
        {
            first();
            end();
        });
    std::thread two (
        [&]
        {
            std::this_thread::sleep_for (delay);
            second();
            end();
        });
    std::unique_lock<std::mutex> guard (lock);
    if (! changed.wait_for (guard, std::chrono::seconds (10), [&] { return ended == 2; }))
    {
        quietPasses = false;
        check (false, what + " ended (it hung)");
        std::_Exit (1);
    }
    guard.unlock();
    one.join();
    two.join();
}
} // namespace HostChecks
