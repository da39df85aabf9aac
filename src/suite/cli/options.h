// The command line: what it asks for, read from the table of options.
#ifndef SUITE_OPTIONS_H
#define SUITE_OPTIONS_H

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "baseline.h"
#include "error.h"
#include "formats.h"
#include "gate.h"
#include "plan.h"

// Rounds at most with --repeat auto, unless --max-repeat says otherwise.
constexpr int default_max_repeat = 40;

// Seconds each program may take under the counter, unless --timeout says
// otherwise: the -O0 build's mardune counts in about 25 s here.
constexpr double default_count_limit = 300;

struct Options {
    enum class Action { check, help, list, version };
    Action action = Action::check;

    Plan plan; // with the time limit and the number of runs
    bool repeat_given = false;
    int max_repeat = 0; // 0: default_max_repeat
    int jobs = 0; // 0: as many as there are processors to run on
    bool count = false;         // --count instructions: counted, not timed
    // What counts this machine's programs: valgrind's callgrind, or QEMU
    // with suite's plugin (--counter qemu).  Another processor's are
    // counted under QEMU whatever this says.
    enum class Counter { valgrind, qemu };
    Counter counter = Counter::valgrind;
    bool counter_given = false;
    std::string cpu; // --cpu MODEL: QEMU's -cpu for every program run under it
    bool limit_given = false;   // --timeout
    std::optional<double> min_effect; // the relative minimum effect for every metric, when given
    std::string runner_text;
    std::vector<std::string> runner;
    // The report files asked for, in the order of the formats' table, and
    // the report on standard output.
    std::vector<std::pair<const Format *, std::string>> files;
    const Format *stream = &standard_stream();
    std::optional<bool> progress; // --progress or --no-progress, when given
    std::vector<Baseline> baselines;
    std::string reference_label; // --reference, where it names a stored build
    FailOn fail_on; // what makes the exit status 1
    bool compare_same_code = false; // --compare-same-code
    // The tests: the nine built in, or every test of --tests DIR, read once
    // the options are; plan.tests is a view of them.
    std::string tests_dir;
    std::vector<Contract> tests;
    Tolerance tolerance;              // --tolerance, for every test
    std::vector<std::string> xfail;   // --xfail and --xfail-file: the names of tests expected to fail
    std::string filter;               // --filter PATTERN, an extended regular expression
    unsigned shard = 0, shards = 0;   // --shard K/N: the K-th of N parts (0 of 0: all)
    bool show_all = false;            // --show-all: every row, however many
    // What the command line made suite notice, said on standard error
    // before the check runs: "build/release holds none of the programs; did
    // you mean build/release/bin?"
    std::vector<std::string> notices;
};

// Fills o from the command line; a bad one is an error with a hint.
Status parse_options(int argc, char **argv, Options &o);

// What --help, --list and --version print on standard output.
void print_help();
void print_list(std::span<const Contract> tests);
void print_version();

#endif
