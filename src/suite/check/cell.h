// Gathering a program's runs in one build into its cell: each run's kind and
// figures, the first failing run's verdict in full, and the cell's verdict
// and estimates once its runs are in.  A run's output is judged and dropped as
// it comes, so a cell grows with its runs only by their figures.
#ifndef SUITE_CELL_H
#define SUITE_CELL_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "kinds.h"
#include "metrics.h"
#include "stats.h"

// A function's own count in a build, and in the reference.
struct FunctionCounts {
    std::string name;
    double count = 0;
    double reference_count = 0;
};

// The functions that differ most between two cells' counts, at most so
// many, by how much, most first.
std::vector<FunctionCounts> most_differing(const std::map<std::string, double> &reference,
                                           const std::map<std::string, double> &other, std::size_t most = 5);

struct Sample {
    std::size_t run;                // counted from 0
    Fault fault;                    // none when the run passed
    std::optional<Figures> figures; // when the program started and was measured
};

struct Cell {
    std::vector<Sample> runs; // in the order of their numbers, whatever order they ended in
    std::size_t failures = 0;
    std::size_t first_failure = 0; // the number of the first failing run, when failures > 0
    Verdict failure;               // that run's verdict
    // Rounds the cell was not run in, once a run timed out or, until
    // decided, once it was seen not to pass: its verdict needs no more.
    std::size_t left_out = 0;
    bool timed_out = false; // a run timed out
    // Runs that suite could not measure, which say nothing of the program,
    // and the first one's verdict, which says why.
    std::size_t unmeasured_runs = 0;
    Verdict unmeasured_verdict;

    // What was read of the program's file, once: the figures of the
    // metrics whose source it is, and the digest of its code, which tells
    // two builds of identical code (empty where there is none to tell).
    Figures of_file;
    std::string digest;

    // Set by conclude.
    Verdict verdict;
    std::optional<Figures> estimate; // of the runs that started, each metric by its estimator
    // Each metric's interquartile range over its median, and for a counted
    // metric, whether its runs' counts differ.
    PerMetric<double> spread{};
    PerMetric<bool> varies{};

    // Counted: what each function executed itself in the first run counted,
    // and whether the count is of the whole process, some build's program
    // having no main to count from.
    std::map<std::string, double> functions;
    bool whole_process = false;

    // Where even the fastest run waited for the processor: its wall time
    // over its CPU time.  Wall time counts the time a program waits, CPU
    // time does not; when a program that computes for a while takes longer
    // than its CPU time in every run, the machine was busy or throttled the
    // whole time, and the wall time is the machine's, not the program's.
    // Within a call every build met the same machine; across calls, no sure
    // figure.  0 where it did not wait, or computes too briefly to tell.
    double waited = 0;

    // A stored cell whose program was held to another contract than today's:
    // shown, but neither compared nor counted as a change.
    bool incomparable = false;

    // Set by compare_cells, in a build that is not the reference and where
    // both cells passed, and decided with the build's family.
    PerMetric<std::optional<Comparison>> compared;
    // The rounds after which each comparison was first decided, and stayed
    // so to the end; 0 for undecided.
    PerMetric<std::size_t> decided_after{};
    // For a counted comparison that is not the same: the functions whose
    // own counts differ most from the reference's, most first.
    std::vector<FunctionCounts> differing;
};

void add_run(Cell &c, std::size_t run, Verdict &&v, std::optional<Figures> figures);

// Whether the cell has a count, and it is of the whole process.
bool counted_whole(const Cell &c);

// The cell's verdict, once its runs are in or the check stopped: passed
// when every run that ended passed, flaky when some failed and some passed,
// not measured when none failed but some could not be measured, not run
// when none ended.  Of a test expected to fail, a failure is an expected
// failure and a pass an unexpected one.  A check cut short keeps what
// finished.
void conclude(Cell &c, bool expected_to_fail = false);

// The samples of one metric: of the runs that started and measured it, or
// the one figure read of the program's file.
std::vector<double> samples(const Cell &c, Metric m);

// Compares the two cells' samples of a metric, the interval at the given
// level; a tested comparison's verdict is the family's to give, an exact
// one's is decided here against its minimum effect, with the functions
// that differ most where its metric carries them.  Untested (the same code
// on both sides), the estimates and their ratio alone.
Comparison compare_cells(const Cell &reference, Cell &other, Metric m, double interval_level, const MinEffect &effect,
                         bool tested = true);

#endif
