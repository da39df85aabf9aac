// A system call that a signal may interrupt, called again until it is not:
// the one loop on EINTR for every layer.
#ifndef SUITE_RETRY_H
#define SUITE_RETRY_H

#include <cerrno>

// Calls f until it returns, not interrupted: its result, and errno as f left
// it.
template <typename F>
auto retried(F f)
{
    auto r = f();
    while (r < 0 && errno == EINTR)
        r = f();
    return r;
}

#endif
