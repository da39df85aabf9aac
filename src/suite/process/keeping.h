// The keeper process and what it shares with suite: a slot for each run it
// has in hand, and when it is due.  For keeper.cpp, which is the keeper,
// and keepers.cpp, which holds the keepers; nothing else uses them.
#ifndef SUITE_KEEPING_H
#define SUITE_KEEPING_H

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "keeper.h"

// What a keeper hands back of a run, in memory shared with suite: the run's
// ending whole, and its output, the interpreter's name and what failed of
// suite's own end to end, so that a run that printed little touches one
// page of the text.
struct Slot {
    Ending ending;
    std::size_t out_size;
    std::size_t err_size;
    std::size_t interpreter_size;
    std::size_t failure_size;
    char text[2 * capture_limit + 512];
};

// The run from its slot, and suite's own failure in running it.
Run take_slot(const Slot &s, std::string &failure);

// What suite and one keeper share.  Two processes use these atomics, so
// they must work without a lock.
struct Shared {
    std::atomic<double> due{0};    // when suite must have heard from the keeper, on the check's clock
    std::atomic<double> paused{0}; // seconds suite has spent stopped, which the check's clock leaves out
    // The keeper's run k in slots[k % ahead]: it has at most ahead runs in
    // hand, so it never writes a slot whose run suite has not taken.
    Slot slots[ahead];
};
static_assert(std::atomic<double>::is_always_lock_free);

// A keeper: runs the steps it reads from requests, answers on results, and
// ends with suite's hang-up or the end marker.  It never returns.
[[noreturn]] void keep(const Work &work, int requests, int results, Shared &sh, const sigset_t &reset);

#endif
