/*
 * Decides whether to draw progress and how wide a terminal report may be, and draws a one-line
 * status on standard error. update redraws it at most every 0.1 s, and erase clears it. drawn_
 * holds the time of the last draw, or a negative value while nothing is on screen, which ties
 * update and erase together.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run.h"

// An explicit choice wins; otherwise progress is drawn only when standard error is a terminal and
// CI is unset or empty.
bool progress_wanted(std::optional<bool> asked)
{
    if (asked)
        return *asked;
    const char *ci = std::getenv("CI");
    return isatty(2) == 1 && (ci == nullptr || *ci == '\0');
}

std::size_t report_width(int fd)
{
    winsize size{};
    // The terminal's own width comes first. After that comes COLUMNS, but only if the whole of it
    // is a number from 1 to 10000 ("120x" is refused because end stops short of the terminator).
    // Otherwise 80.
    if (isatty(fd) == 1 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const char *columns = std::getenv("COLUMNS");
    char *end = nullptr;
    errno = 0;
    const long n = columns ? std::strtol(columns, &end, 10) : 0;
    if (columns && end != columns && *end == '\0' && errno == 0 && n > 0 && n <= 10000)
        return static_cast<std::size_t>(n);
    return 80;
}

void Progress::update(std::size_t runs_done)
{
    const double t = now();
    if (!on_ || (drawn_ >= 0 && t - drawn_ < 0.1))
        return;
    const std::size_t cells = s_.plan.live_cells();
    const std::size_t planned = s_.plan.steps();
    const double spent = t - start_;
    std::string left;
    // Time left is the average time per run multiplied by the runs still to come: 10 s for 20 of
    // 100 runs gives 40 s.
    if (runs_done > 0 && runs_done < planned) {
        char buf[64];
        std::snprintf(buf, sizeof buf, ", %s%.0f s left", s_.plan.until_decided ? "at most " : "about ",
                      spent / static_cast<double>(runs_done) * static_cast<double>(planned - runs_done));
        left = buf;
    }
    // Written whole, then the rest of the line cleared, so that it never
    // flickers; standard error is not buffered.
    const std::size_t round = std::min(runs_done / cells + 1, static_cast<std::size_t>(s_.plan.repeat));
    // The round is the runs done divided by the live cells, plus one, capped at repeat: 25 runs
    // over 10 cells is round 3.
    std::fprintf(stderr, "\r[round %zu of %s%d] %zu runs, %.1f s%s\033[K", round,
                 s_.plan.until_decided ? "at most " : "", s_.plan.repeat, runs_done, spent, left.c_str());
    drawn_ = t;
}

void Progress::erase()
{
    // Resetting drawn_ to -1 means nothing is on screen, so the next update draws at once, without
    // waiting out the 0.1 s.
    if (drawn_ < 0)
        return;
    std::fprintf(stderr, "\r\033[K");
    drawn_ = -1;
}
