// The check's runs as the launcher starts and measures them: each cell's
// program read and made ready before any runs, and each run taken in,
// judged and measured, as it comes back.  Nothing here starts a process.
#ifndef SUITE_RUNS_H
#define SUITE_RUNS_H

#include <cstddef>
#include <vector>

#include "check.h"
#include "launcher.h"

// Reads each cell's program file, once, for the figures it gives and,
// where digests are wanted (where builds are compared, or a report kept),
// the digest of its code; where the launcher counts, decides how each
// program is counted
// (from main where every build's program for one processor has a main,
// else whole, so that its builds are counted alike); and has the launcher
// make each cell's launch, numbered as the plan numbers cells.  A stored
// build's cells get an empty one.
std::vector<Launch> prepare(Check &s, Launcher &launcher, bool digests = true);

// A run of a cell, number round: judged against its contract, or, where
// suite could not measure it, not measured and nothing said of the
// program; its figures the kernel's account with what the launcher
// measured besides.
void take_run(Check &s, Launcher &launcher, const Launch &launch, std::size_t cell, std::size_t round, Run &&r);

// A run's figures, whatever measured them: the kernel's account, and a
// count where one was made.
Figures figures_of(const Run &r, const Measured &m);

#endif
