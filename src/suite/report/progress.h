// A one-line status of a check on a terminal: rounds done of those planned,
// runs done, time spent and an estimate of time left, rewritten in place at
// most ten times a second and erased before anything else is written, as
// ninja's status line is.  Never in a pipe or a file, nor in CI.
#ifndef SUITE_PROGRESS_H
#define SUITE_PROGRESS_H

#include <cstddef>
#include <optional>

#include "check.h"

// Whether to show it: as asked, else when standard error is a terminal and
// the CI variable is not set.
bool progress_wanted(std::optional<bool> asked);

// Columns the report on fd may fill: the terminal's width when fd is one,
// else COLUMNS where it holds a width, else 80.
std::size_t report_width(int fd);

class Progress {
public:
    Progress(bool on, const Check &s, double start) : on_(on), s_(s), start_(start) {}
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    ~Progress() { erase(); }

    // A run has ended: the line is drawn anew, if a tenth of a second has
    // passed since it last was.
    void update(std::size_t runs_done);
    // Before a row of the report, and at the end.
    void erase();

private:
    const bool on_;
    const Check &s_;
    const double start_;
    double drawn_ = -1; // when it was last drawn; -1 while it is not shown
};

#endif
