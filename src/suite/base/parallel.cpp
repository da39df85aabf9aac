#include "parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Fewer calls than this are done where they are asked for: a thread costs
// more to start than a few cheap calls.
constexpr std::size_t worth_a_thread = 32;

} // namespace

int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

void parallel_for(std::size_t n, const std::function<void(std::size_t)> &work)
{
    const auto helpers = static_cast<std::size_t>(processors() - 1);
    if (n < worth_a_thread || helpers == 0) {
        for (std::size_t i = 0; i < n; ++i)
            work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t i = next++; i < n; i = next++)
            work(i);
    };
    // The helpers inherit a mask that blocks every signal.
    sigset_t all;
    sigset_t was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::min(helpers, n / worth_a_thread); ++t) {
        try {
            threads.emplace_back(take);
        } catch (const std::system_error &) {
            break; // no more threads: those there are, and this one, do it
        }
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    take();
    for (std::thread &t : threads)
        t.join();
}
