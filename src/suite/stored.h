// A check that suite --json wrote, read back so that today's builds can be
// compared with it: its builds' runs, and where and how it ran.  A file
// that is not such a check, or is damaged or absurdly large, is refused with
// what is wrong and where, before anything runs.
#ifndef SUITE_STORED_H
#define SUITE_STORED_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cell.h"
#include "error.h"
#include "host.h"

// No real check comes near these; a file past them is refused unread.
constexpr long stored_max_bytes = 64L << 20;
constexpr size_t stored_max_depth = 16;

struct StoredRun {
    Fault fault = Fault::none;
    std::optional<Figures> figures;
};

struct StoredCell {
    const Contract *program = nullptr;
    Verdict failure; // how its first failing run failed, as the report said
    std::vector<StoredRun> runs;
};

struct StoredBuild {
    std::string label;
    std::vector<StoredCell> cells;
};

struct Stored {
    std::string path;
    // What the check said of itself; empty, or 0, where a file of an older
    // suite did not say it.
    std::string version;
    std::string started;
    Machine machine;
    std::optional<double> limit;
    std::optional<std::string> runner; // nullopt where it did not say; "" for none
    std::map<std::string, std::string> estimators; // by metric key
    std::map<std::string, std::string> effects;    // by metric key, in words
    std::map<std::string, std::string> contracts;  // digest by program name
    std::vector<StoredBuild> builds;
};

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

// Gives the check the stored runs; marks each program a stored check held
// to another contract as not comparable; lists what each stored check says
// of where and how it ran that differs from today's.
void fill_stored(Check &s, const Baselines &read);

// Reads the check stored at path.  The error names the file and says what
// is wrong and where: the byte offset, or the key's path.
Status read_stored(const std::string &path, Stored &into);

#endif
