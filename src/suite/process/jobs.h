// Running the steps of a check in keepers, up to a number of them at once.
//
// A keeper is a process that runs the programs it is given one after
// another and hands back what each run did; see keeper.h.  The loop here
// decides what each keeper is given and what becomes of it, as a small state
// machine per keeper, and talks to the keepers only through the Keepers
// interface, so that a fake can stand in for them in the tests.
#ifndef SUITE_JOBS_H
#define SUITE_JOBS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "error.h"
#include "run.h"

// Seconds past what a keeper said it needed that the loop waits for it to
// answer, and after a stop for every keeper to finish.
constexpr double keeper_grace = 2;

// How many runs a keeper is given ahead, so that it starts the next without
// waiting for suite to take the last.
constexpr std::size_t ahead = 2;

// What a keeper hands back for one step.
struct Answer {
    std::uint32_t step = 0;
    Run run;
    Status failure; // suite's own failure in running it, when run.end is failed
};

// How a keeper that the loop gave up on had ended.
struct Loss {
    enum class How { late, stopped, signalled, exited };
    How how = How::late;
    int code = 0; // the signal or the exit status
};

// What woke the loop.
struct Woken {
    std::vector<std::size_t> answered; // keepers with answers to take
    std::vector<std::size_t> gone;     // keepers that have ended
    int signal = 0;                    // a stop signal or one of the terminal's stops
    Status failure;                    // waiting itself failed
};

// The keepers, as the loop sees them: places numbered from 0.
class Keepers {
public:
    virtual ~Keepers() = default;
    // Starts a keeper at the place, again after one was lost there.
    virtual Status start(std::size_t place) = 0;
    // Sends it a step to run, or the end marker: the step count, which tells
    // it to end after its last answer.  False when it cannot be reached.
    virtual bool send(std::size_t place, std::uint32_t message) = 0;
    // No more requests: its run stops, and it ends without another.
    virtual void hang_up(std::size_t place) = 0;
    // The next answer it has handed back, in the order of its steps.
    virtual std::optional<Answer> collect(std::size_t place) = 0;
    // When the keeper must have answered by, as it says itself: the start
    // of its run plus the time limit and the grace, or after an answer, the
    // grace to start the next.
    virtual double due(std::size_t place) = 0;
    // Ends the keeper and everything its program left; how it had ended.
    virtual Loss end(std::size_t place) = 0;
    // The terminal's stop: the keeper and its program stop, and go on.
    virtual void freeze(std::size_t place) = 0;
    virtual void thaw(std::size_t place) = 0;
    // Stops suite itself by the signal until it is continued, the time
    // stopped left out of the clock.
    virtual void stop_self(int signal) = 0;
    // Seconds on the check's clock.
    virtual double clock() = 0;
    // Waits until a watched keeper answers or ends, a signal comes, or the
    // clock reaches until.
    virtual Woken wait(double until, const std::vector<bool> &watched) = 0;
};

struct Outcome {
    int signal = 0; // the stop signal that cut the check short
    Status error;   // suite's own failure that cut it short
};

// How many steps are wanted, given how many are done: asked at the start and
// whenever every step wanted so far is done; an answer no larger than the
// steps done ends the check.
using Wanted = std::function<std::size_t(std::size_t done)>;

// Whether a step may be left out, asked as it comes to be given: left out,
// it counts as done, and nothing is run or passed on for it.
using Skip = std::function<bool(std::size_t step)>;

// Runs steps 0 to steps - 1 in the keepers' places, or as many of them as
// wanted says, each step given once to one of them (again only when a keeper
// was lost with it) unless skip leaves it out, and calls finished(step, run)
// as each is answered, in any order, until all are done or the check stops.
// Runs that a stop cut short are not passed on.
Outcome run_steps(Keepers &keepers, std::size_t places, std::size_t steps,
                  const std::function<void(std::size_t, Run &&)> &finished, const Wanted &wanted = {},
                  const Skip &skip = {});

#endif
