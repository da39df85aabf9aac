// The command line.
#ifndef SUITE_OPTIONS_H
#define SUITE_OPTIONS_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plan.h"
#include "stats.h"
#include "baseline.h"
#include "formats.h"

// Rounds at most with --repeat auto, unless --max-repeat says otherwise.
constexpr int default_max_repeat = 40;

struct Options {
    Plan plan; // with the time limit and the number of runs
    bool repeat_given = false;
    int max_repeat = 0; // 0: default_max_repeat
    int jobs = 0; // 0: as many as there are processors to run on
    std::optional<double> min_effect; // the relative minimum effect for every metric, when given
    std::string runner_text;
    std::vector<std::string> runner;
    // The report files asked for, in the order asked, and the report on
    // standard output.
    std::vector<std::pair<const Format *, std::string>> files;
    const Format *stream = &standard_stream();
    bool list = false;
    bool version = false;
    std::optional<bool> progress; // --progress or --no-progress, when given
    std::vector<Baseline> baselines;
    std::string reference_label; // --reference, where it names a stored build
    // What makes the exit status 1, a bit each.
    enum FailOn : unsigned { failed = 1, now_failing = 2, slower = 4, larger = 8 };
    unsigned fail_on = failed;
};

// Fills o from the command line.  Returns -1 to go on, or the status to exit
// with: 0 once --help, --list or --version is printed (not yet flushed), 2
// once a bad command line is reported.
int parse_options(int argc, char **argv, Options &o);

#endif
