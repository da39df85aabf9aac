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

// A cell that failed, or a real difference: a comparison found higher or
// lower.
struct Finding {
    size_t program;
    size_t build;
    std::optional<Metric> metric; // the metric that differs; none for a cell that failed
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
    std::vector<Finding> findings; // each failed cell, then each real difference, in the rows' order
    size_t undecided = 0;          // comparisons left undecided
    std::vector<NotCompared> not_compared; // in the order of the builds, then the metrics
    std::vector<Legend> legend;    // with several builds, each figure and mark the tables show
    Gate gate;                     // the exit status, and what made it
};

Report report_of(const Check &s, const FailOn &fail_on = {});

#endif
