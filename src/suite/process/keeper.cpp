// The keeper process: it runs the steps suite gives it one after another,
// and hands back each run through the memory it shares with suite.
#include "keeping.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "retry.h"

namespace {

// A run into its slot, with suite's own failure in running it.
void put(Slot &s, const Run &r, const Status &failure)
{
    s.ending = r;
    if (failure) {
        s.ending.end = Run::End::failed;
        s.ending.code = failure->code;
    }
    const std::string what = failure ? failure->what : "";
    s.out_size = std::min(r.out.size(), capture_limit);
    s.err_size = std::min(r.err.size(), capture_limit);
    s.interpreter_size = std::min(r.interpreter.size(), std::size_t{256});
    s.failure_size = std::min(what.size(), std::size_t{256});
    char *at = s.text;
    for (auto [text, size] : {std::pair{r.out.data(), s.out_size}, std::pair{r.err.data(), s.err_size},
                              std::pair{r.interpreter.data(), s.interpreter_size}, std::pair{what.data(), s.failure_size}}) {
        std::memcpy(at, text, size);
        at += size;
    }
}

} // namespace

Run take_slot(const Slot &s, std::string &failure)
{
    Run r;
    static_cast<Ending &>(r) = s.ending;
    const char *at = s.text;
    for (auto [text, size] : {std::pair{&r.out, s.out_size}, std::pair{&r.err, s.err_size},
                              std::pair{&r.interpreter, s.interpreter_size}, std::pair{&failure, s.failure_size}}) {
        text->assign(at, size);
        at += size;
    }
    return r;
}


namespace {

double clock_of(const Shared &sh)
{
    return now() - sh.paused.load();
}

// Whether a read from fd would find its writer gone.
bool hung_up(int fd)
{
    pollfd p = {fd, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

// A keeper: reads the index of a step to run, runs it, puts the run in its
// slot and writes the index back; ends when it reads an index past the
// work's last step, which suite sends once it has given every step, or at
// suite's hang-up.  The hang-up, which suite's end makes too, stops a run
// and ends the keeper, never a run waiting in the pipe.  Before each step it
// says when suite is to hear from it: by the time limit and the grace, and
// while it ends a large tree, by the grace from each round of it.
} // namespace

void keep(const Work &work, int requests, int results, Shared &sh,
                       const sigset_t &reset)
{
    // The terminal's signals are suite's to act on, not the keeper's.
    // Valid arguments, so this cannot fail.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // Without these a keeper cannot find what a program leaves, or give it
    // its standard input: each run fails, and says why.
    const Status subreaper = adopt_orphans();
    alignas(16) char stack[64 << 10]; // for the life of the keeper, which never returns
    RunContext context{reset, stack, open("/dev/null", O_RDONLY | O_CLOEXEC), {}};
    const int null_error = errno;
    const Stops stops{requests, 0, -1, &sh.paused, [&sh] { sh.due.store(clock_of(sh) + keeper_grace); }};
    for (std::uint64_t k = 0;; ++k) {
        std::uint32_t index = 0;
        const ssize_t n = retried([&] { return read(requests, &index, sizeof index); });
        if (n != sizeof index || index >= work.steps || hung_up(requests))
            _exit(0);
        sh.due.store(clock_of(sh) + work.limit + keeper_grace);
        Slot &slot = sh.slots[k % ahead];
        // Nothing may unwind out of here into the rest of suite.
        try {
            Run r;
            if (subreaper || context.null < 0)
                put(slot, r,
                    subreaper ? subreaper : Status(Error{"open /dev/null", null_error}));
            else
                put(slot, r, run(work.launch(index), work.limit, stops, context, r));
        } catch (const std::bad_alloc &) {
            put(slot, Run{}, Error{"memory for a run", ENOMEM});
        } catch (...) {
            _exit(1);
        }
        sh.due.store(clock_of(sh) + keeper_grace);
        if (write(results, &index, sizeof index) != sizeof index)
            _exit(1);
    }
}

