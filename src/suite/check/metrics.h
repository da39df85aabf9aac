// The metrics: what a run's figures are, and for each one row that says
// everything the rest of suite needs of it, as the kinds of verdict have
// theirs.  Every report and the stored-check reader loop over the table;
// a new metric is a row here and the code that measures it.
#ifndef SUITE_METRICS_H
#define SUITE_METRICS_H

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "stats.h"

// In the order the reports list them.
enum class Metric { wall_time, exec_time, sys_time, peak_rss_kib, instructions, code_size };
constexpr std::size_t metric_count = 6;

// What a figure counts: seconds, KiB, instructions, bytes.
enum class Unit { time, memory, count, bytes };

// Where a metric's figures come from: the kernel's account of each run, a
// counter that ran the program, or the program's file, read once.
enum class Source { run, counter, file };

// Whether and how two builds' figures are compared: not at all (only
// recorded), by a test of their runs and an interval, or exactly, by the
// ratio against the minimum effect alone.
enum class Compared { no, tested, exactly };

struct MetricInfo {
    Metric metric;
    const char *key;   // what JSON calls it, as LLVM's test-suite does: "wall_time"
    const char *words; // what a report for people calls it: "wall time"
    const char *brief; // a column's or a chart's short name: "wall"
    Unit unit;
    Source source;
    // Whether it moves from run to run for reasons outside the program:
    // estimated from repeated runs, with their spread shown, and between
    // two builds of the same code a difference of it is the machine's.
    bool noisy;
    Compared compared;
    // How a cell's runs are summed up into its figure, and why: see the
    // table.
    Estimator estimator;
    MinEffect effect;  // the least difference that counts, by default; absolute in its unit
    // The same, for a comparison across calls, where nothing holds the
    // machine alike between the two: chosen from checks of one build against
    // its own stored check.
    MinEffect across;
    const char *higher; // the words for a real difference up and down: "slower", "faster"
    const char *lower;
    const char *fail_on; // the --fail-on word that a real difference up is found by; none
    bool headline;       // shown where a report shows a cell in brief: the page, Markdown
    bool alone;          // a column of the text report of one build
    // The text report's column for one build shows this metric's figure
    // with that of another added, where it has one.
    std::optional<Metric> shown_with;
    unsigned record_place; // where a run's record in JSON holds it: lit's order, CPU times first
    // Counts the time a program waits for the processor, as CPU time does
    // not: across calls, no sure figure of a cell whose runs all waited
    // (cell.h).
    bool waits;
    // Carries, for a comparison that differs, the functions whose own
    // figures differ most.
    bool functions;
};

std::span<const MetricInfo> metric_table();
const MetricInfo &metric_info(Metric m);
// The row whose key this is; none for a key of no metric.
const MetricInfo *metric_keyed(std::string_view key);

// What a check that times its programs measures of each run, and one that
// counts; what is read of a program's file joins them where there is any.
constexpr std::array<Metric, 4> timed = {Metric::wall_time, Metric::exec_time, Metric::sys_time, Metric::peak_rss_kib};
constexpr std::array<Metric, 1> counted = {Metric::instructions};

// A run's figures, one for each metric; NaN for a metric it has none of.
struct Figures {
    std::array<double, metric_count> value;
    // Beside the metrics, the times the run gave up the processor to wait
    // on its own (to sleep, to read, for a child), which tells a program
    // that waits from one the machine held back (cell.h); -1 where not
    // known, in a check stored before it was recorded.
    long voluntary_switches = -1;

    Figures() { value.fill(std::nan("")); }
    double &operator[](Metric m) { return value[static_cast<std::size_t>(m)]; }
    double operator[](Metric m) const { return value[static_cast<std::size_t>(m)]; }
    bool has(Metric m) const { return !std::isnan((*this)[m]); }
};

// Something held for each metric.
template <typename T>
using PerMetric = std::array<T, metric_count>;

// The default least differences that count, for each metric, within a
// call and across calls.
PerMetric<MinEffect> default_effects(bool across = false);

// The estimator in words: "minimum", "mean", "median".
const char *estimator_words(Estimator e);

// A time as every human report writes it: in ms below 10 s, "0.55 ms",
// "34.1 ms", "2510 ms", and in seconds from there, "12.3 s".
std::string time_text(double seconds);

// Peak memory as the reports show it: "1.3 MiB", "1010 MiB", and GiB from
// 1024 MiB.
std::string memory_text(long kib);

// A count as people read it: "1,482", "130 M", "4.40 G".
std::string count_text(double n);

// A size in bytes, to the byte: "2,617 B", "1,210,880 B".
std::string bytes_text(double n);

// A figure of a metric as the reports show it: "0.55 ms", "1.3 MiB".
std::string figure_text(double value, Metric m);

// A minimum effect in words: "5%", "10% or 2 ms", "10% or 256 KiB".
std::string effect_text(const MinEffect &e, Metric m);

#endif
