// Counting the instructions a program executes, under valgrind's callgrind:
// from its main on, everything main calls included, where the program has a
// main symbol, and the whole process where not.  What the caller hands a
// program moves its count (the environment's size and the program's name
// move the stack, and the C library's string routines take paths that
// depend on alignment and on the processor), so each counted program runs
// in a folder of suite's own, named the same, with the same environment,
// whatever folder it sits in and whoever calls suite.
#ifndef SUITE_COUNT_H
#define SUITE_COUNT_H

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "run.h"

// What a count depends on, as every JSON report records it: counts made
// under other conditions are not compared.
struct CountConditions {
    std::string counter;     // "valgrind-3.19.0"
    std::string tool;        // "callgrind --toggle-collect=main"
    std::string libc;        // the C library's version, "2.36"
    std::string environment; // what each counted program is given, "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2"
    std::string processor;   // the processor's features that the C library chooses by, "avx2 avx512f erms"
};

bool operator==(const CountConditions &a, const CountConditions &b);

// What one counted run found: the instructions, and each function's own.
struct Counted {
    double instructions = 0;
    std::map<std::string, double> functions; // by symbol name: what each executed itself
};

class Counter {
public:
    // Finds valgrind on PATH, and makes the folder the programs are counted
    // in; an error that says what to install where there is none.
    Status start();
    // Removes the folder and all in it.
    ~Counter();

    // The launch that counts the program at path, in a folder of its own
    // numbered by its cell.  Whether it is counted from main.
    Launch launch(const std::string &path, size_t cell, bool &from_main);

    // What callgrind wrote of the run of that cell, which then goes; none
    // where it wrote nothing (a run killed before its end).
    std::optional<Counted> read(size_t cell, pid_t pid) const;

    const CountConditions &conditions() const { return conditions_; }

private:
    std::string valgrind_;
    std::string folder_;
    CountConditions conditions_;
    std::vector<std::string> environment_;
    std::map<bool, std::vector<std::string>> runner_; // by whether counted from main
};

// Whether the file is an ELF program whose symbols name a main.
bool has_main(const std::string &path);

// The count a callgrind file holds, and each function's own part of it.
std::optional<Counted> parse_callgrind(const std::string &text);

#endif
