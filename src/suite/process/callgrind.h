// Counting the instructions a program executes, under valgrind's callgrind:
// from its main on, everything main calls included, or the whole process
// where a program of the check has no main.  What the caller hands a
// program moves its count (the environment's size and the program's name
// move the stack, and the C library's string routines take paths that
// depend on alignment and on the processor), so each counted program runs
// in a folder of suite's own, named the same, with the same environment,
// whatever folder it sits in and whoever calls suite.
#ifndef SUITE_CALLGRIND_H
#define SUITE_CALLGRIND_H

#include <memory>
#include <string>

#include "launcher.h"

// Finds valgrind on PATH and makes the folder the programs are counted in;
// an error that says what to install where there is none, and names the
// folder that could not be made.
Status callgrind_counter(std::unique_ptr<Launcher> &into);

// The count a callgrind file holds, and each function's own part of it; an
// error that says what is wrong with the file.
Status parse_callgrind(const std::string &text, Counted &into);

// What valgrind said of why it could not run a program: the first lines
// of its log that are not its banner, each without its "==PID== ", else
// those it wrote on the run's standard error.
std::string valgrind_says(const std::string &log, const std::string &err);

#endif
