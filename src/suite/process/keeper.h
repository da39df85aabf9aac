// The keepers as processes.
//
// suite starts a keeper process for each place, even for one: a keeper runs
// the programs it is given one after another and hands back what each run
// did through memory it shares with suite.  A keeper is the subreaper of its
// program alone, so that whatever the program leaves running is found and
// counted against it; suite is the subreaper of the keepers, so that nothing
// of a keeper that a program kills escapes it; and a keeper ends its program
// when suite ends, however suite ends.
#ifndef SUITE_KEEPER_H
#define SUITE_KEEPER_H

#include <functional>
#include <vector>

#include "jobs.h"

// What the keepers are given to run: steps 0 to steps - 1, step i the
// launch that launch(i) names, each under the time limit.
struct Work {
    std::function<const Launch &(std::size_t step)> launch;
    std::size_t steps = 0;
    double limit = 10;
};

// Runs the work's steps in order, up to jobs at once; calls finished(i,
// run) as each finishes, in any order, until all are done or stop_fd (the
// stop signals) becomes readable.  Programs that did not finish are not
// passed on.  wanted, when given, says how many steps are wanted, and skip
// which to leave out, as run_steps asks.
Outcome run_all(const Work &work, int jobs, int stop_fd, const std::function<void(std::size_t, Run &&)> &finished,
                const Wanted &wanted = {}, const Skip &skip = {});

#endif
