// What every report says beyond its tables, decided once from the check as
// data: every cell that failed and every real difference, how many
// comparisons stayed undecided, and the legend of every figure and mark.
// Each format renders it; none decides it again or reads another's text.
#ifndef SUITE_MODEL_H
#define SUITE_MODEL_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "gate.h"

// Past this many programs a report shows the rows of those that failed or
// differ and counts the rest, unless every row is asked for.
constexpr size_t rows_always_shown = 50;

// A cell that failed, a change of verdict against the reference, or a real
// difference: a comparison found higher or lower.
struct Finding {
    size_t program;
    size_t build;
    std::optional<Metric> metric; // the metric that differs; none for a cell
    std::optional<Change> change; // how the cell's verdict changed against the reference's
};

// A build's own count: its cells by verdict, and the programs that failed.
struct BuildCount {
    size_t passed = 0;
    size_t failed = 0;
    size_t failed_as_expected = 0;
    size_t unmeasured = 0;
    size_t not_run = 0;
    std::vector<size_t> failing; // programs, in the order of the rows
};

// One clause of the legend: what is meant, and what it means.  The
// clauses of the figures come first, then those of the marks.
struct Legend {
    std::string term;
    std::string words;
    bool figure; // explains a figure, not a mark
};

// Comparisons not made, for the same reason in one build: "instructions
// not compared for 9 programs of main: no instructions in main".
struct NotCompared {
    size_t build;
    Metric metric;
    std::string why;
    std::vector<size_t> programs;
};

struct Report {
    const Check &check;
    // Each failed cell with its change, then each other change, then each
    // real difference, in the rows' order: each once.
    std::vector<Finding> findings;
    size_t undecided = 0;          // comparisons left undecided
    std::vector<NotCompared> not_compared; // in the order of the builds, then the metrics
    std::vector<Legend> legend;    // with several builds, each figure and mark the tables show
    Gate gate;                     // the exit status, and what made it
    std::vector<BuildCount> builds; // each build's own count, in the order of the builds
    // Whether each program's row is shown: past rows_always_shown programs,
    // unless every row is asked for, only those that failed or differ.
    std::vector<bool> shown;
};

Report report_of(const Check &s, const FailOn &fail_on = {}, bool every_row = false);

// The grid of verdicts the Markdown and the page show: the programs whose
// rows are shown, and whether the builds are its rows, where they
// outnumber those programs, so that it does not grow wide.
struct Grid {
    std::vector<size_t> programs;
    bool by_build = false;
};
Grid verdict_grid(const Report &r);

// Whether a program's row is shown where rows are few or every row is
// asked for, else only where a cell of it did not pass or a comparison of
// it differs for real.
bool row_shown(const Check &s, size_t program, bool every_row);

#endif
