// Gathering a program's runs in one build into its cell: each run's kind and
// figures, the first failing run's verdict in full, and the cell's verdict
// and estimates once its runs are in.  A run's output is judged and dropped as
// it comes, so a cell grows with its runs only by their figures.
#ifndef SUITE_CELL_H
#define SUITE_CELL_H

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "contract.h"
#include "run.h"
#include "stats.h"

// What is compared between builds, in the order the reports list them.
enum class Metric { wall_time, exec_time, peak_rss_kib };
constexpr std::array<Metric, 3> metrics = {Metric::wall_time, Metric::exec_time, Metric::peak_rss_kib};

// A run's figure for a metric: seconds, or KiB.
double value(const Figures &f, Metric m);

// What JSON calls the metric, as LLVM's test-suite does: "wall_time",
// "exec_time" (user CPU seconds), "peak_rss_kib".
const char *metric_key(Metric m);

// What a report for people calls it: "wall time", "CPU time", "peak memory".
const char *metric_words(Metric m);

// How a metric's runs are summed up.  Wall time by the fastest run: on a
// shared machine noise only adds time, and for minutes at a time to most of
// the runs, so that only the fastest are the program's own cost.  CPU time
// by the mean: a short program's CPU time is sampled by the clock's tick,
// run by run all or nothing, and only the mean of the samples is true to
// it.  Peak memory by the median: where address randomisation puts things
// moves it either way.
Estimator estimator(Metric m);

// The estimator in words: "minimum", "mean", "median".
const char *estimator_words(Metric m);

// The least difference that counts for each metric, by default: chosen
// from checks of a build against an identical copy of itself on a shared
// machine (see the README).
MinEffect default_min_effect(Metric m);

struct Sample {
    std::size_t run;                // counted from 0
    Fault fault;                    // none when the run passed
    std::optional<Figures> figures; // when the program started
};

struct Cell {
    std::vector<Sample> runs; // in the order of their numbers, whatever order they ended in
    std::size_t failures = 0;
    std::size_t first_failure = 0; // the number of the first failing run, when failures > 0
    Verdict failure;               // that run's verdict

    // Set by conclude.
    Verdict verdict;
    std::optional<Figures> estimate; // of the runs that started, each metric by its estimator
    std::optional<Figures> median;
    // Each metric's interquartile range over its median, indexed by Metric.
    std::array<double, metrics.size()> spread{};

    // A stored cell whose program was held to another contract than today's:
    // shown, but neither compared nor counted as a change.
    bool incomparable = false;

    // Set by compare_cells, in a build that is not the reference and where
    // both cells passed, and decided with the build's family; indexed by
    // Metric.
    std::array<std::optional<Comparison>, metrics.size()> compared;
    // The rounds after which each comparison was first decided, and stayed
    // so to the end; 0 for undecided.
    std::array<std::size_t, metrics.size()> decided_after{};
};

void add_run(Cell &c, std::size_t run, Verdict &&v, std::optional<Figures> figures);

// The cell's verdict, once its runs are in or the check stopped: passed
// when every run that ended passed, flaky when some failed and some passed,
// not run when none ended.  A check cut short keeps what finished.
void conclude(Cell &c);

// The samples of one metric, of the runs that started.
std::vector<double> samples(const Cell &c, Metric m);

// Sets other.compared from the two cells' samples, each interval at the
// given level; the verdicts are the family's to give.
void compare_cells(const Cell &reference, Cell &other, double interval_level);

#endif
