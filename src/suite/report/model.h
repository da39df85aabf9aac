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

struct Report {
    const Check &check;
    std::vector<Finding> findings; // each failed cell, then each real difference, in the rows' order
    size_t undecided = 0;          // comparisons left undecided
    std::vector<Legend> legend;    // with several builds, each figure and mark the tables show
};

Report report_of(const Check &s);

#endif
