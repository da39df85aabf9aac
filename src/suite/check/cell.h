// Gathering a program's runs in one build into its cell: each run's kind and
// figures, the first failing run's verdict in full, and the cell's verdict
// and estimates once its runs are in.  A run's output is judged and dropped as
// it comes, so a cell grows with its runs only by their figures.
#ifndef SUITE_CELL_H
#define SUITE_CELL_H

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kinds.h"
#include "metrics.h"
#include "stats.h"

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
    // Each metric's interquartile range over its median.
    PerMetric<double> spread{};

    // A stored cell whose program was held to another contract than today's:
    // shown, but neither compared nor counted as a change.
    bool incomparable = false;

    // Set by compare_cells, in a build that is not the reference and where
    // both cells passed, and decided with the build's family.
    PerMetric<std::optional<Comparison>> compared;
    // The rounds after which each comparison was first decided, and stayed
    // so to the end; 0 for undecided.
    PerMetric<std::size_t> decided_after{};
};

void add_run(Cell &c, std::size_t run, Verdict &&v, std::optional<Figures> figures);

// The cell's verdict, once its runs are in or the check stopped: passed
// when every run that ended passed, flaky when some failed and some passed,
// not run when none ended.  A check cut short keeps what finished.
void conclude(Cell &c);

// The samples of one metric, of the runs that started and measured it.
std::vector<double> samples(const Cell &c, Metric m);

// Sets other.compared for each of the metrics from the two cells' samples,
// each interval at the given level; the verdicts are the family's to give.
void compare_cells(const Cell &reference, Cell &other, std::span<const Metric> metrics, double interval_level);

#endif
