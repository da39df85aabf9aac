// Stored checks joined to today's: their builds before the plan's, their
// runs in the check's cells, and what they say that differs from today.
#ifndef SUITE_BASELINE_H
#define SUITE_BASELINE_H

#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "stored.h"

// A stored check as the command line names it: --baseline [LABEL=]FILE.
struct Baseline {
    std::string label; // empty: the file's name, less ".json"
    std::string path;
};

// Every stored check read, and for each of the plan's stored builds, which
// builds of which files it joins: several files under one label are one
// sample.
struct Baselines {
    std::vector<Stored> files;
    std::vector<std::vector<std::pair<size_t, size_t>>> parts; // (file, build in it)
};

struct Check;
struct Plan;

// Reads each file and puts its builds before the plan's: LABEL, or
// LABEL/BUILD where a file holds several.  The reference is the build
// labelled so, or else the first stored build.
Status plan_stored(const std::vector<Baseline> &given, const std::string &reference, Plan &plan, Baselines &read);

// Gives a stored build's cell the runs its check stored, before any run of
// this one, and what it read of the program's file.
void add_stored(Check &s, size_t cell, const StoredCell &stored);

// Gives the check the stored runs, and each stored build what its counts
// depend on; marks each program a stored check held to another contract as
// not comparable; lists what each stored check says of where and how it ran
// that differs from today's.
void fill_stored(Check &s, const Baselines &read);

#endif
