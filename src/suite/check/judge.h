// The run of a program judged against its contract: its verdict, each fault
// in a few words, and the lines of output that differ.
#ifndef SUITE_JUDGE_H
#define SUITE_JUDGE_H

#include <string>
#include <string_view>

#include "contract.h"
#include "kinds.h"
#include "metrics.h"
#include "run.h"

// The run of a program against its contract, under the time limit it had.
Verdict judge(const Contract &c, const Launch &launch, double limit, const Run &r);

// A short, printable, quoted form of a line: what a verdict shows of output.
std::string quote(std::string_view s);

#endif
