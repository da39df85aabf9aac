// The formats a check is reported in: the text report or TAP on standard
// output as programs finish, and JUnit XML, JSON, Markdown and HTML files
// written at the end.  Every format reads the check alone, and only reads.
#ifndef SUITE_REPORT_H
#define SUITE_REPORT_H

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"

// "N passed, M failed", and ", K not run" when the check was cut short;
// cells counted.
std::string counts(const Check &s);

// When the check started, in local time, as strftime's format writes it.
std::string started_text(const Check &s, const char *format);

// The command line as a shell would read it back: each word quoted where it
// needs it.
std::string command_line(const Check &s);

// How the check ended, for the last line of a report: "interrupted by
// SIGINT", or empty when it ran to its end.
std::string stopped_because(const Check &s);

// A signal as people name it: "SIGINT".
std::string signal_name(int signal);

// How many rounds ran and why no more did, when they went on until decided:
// "10 rounds, until every comparison was decided"; empty otherwise.
std::string rounds_text(const Check &s);
// JSON's word for why: planned, decided, cap, budget, interrupted, failed.
const char *stop_word(Check::Stop stop);

// A cell's verdict in a few words, as a table's cell shows it: the kind's
// words, or "flaky: 2 of 20 runs failed".
std::string short_verdict(const Cell &c);

// A time as every human report writes it: in ms below 10 s, "0.55 ms",
// "34.1 ms", "2510 ms", and in seconds from there, "12.3 s".
std::string time_text(double seconds);

// A run's figure for a metric as the reports show it: "0.55 ms", "1.3 MiB".
std::string figure_text(const Figures &f, Metric m);

// Peak memory as the reports show it: "1.3 MiB", "1010 MiB", and GiB from
// 1024 MiB.
std::string memory_text(long kib);

// The ratio of estimates as the reports show it, "1.02x", and for a build
// found, or leaning, faster or smaller the other way round, "116x" faster;
// "-" where there is none.  JSON keeps the ratio as it is.
std::string ratio_text(const Comparison &c);
// Its interval, "[0.98, 1.05]", turned as the ratio is; "too few runs"
// where there were too few to test; empty where there is none.
std::string interval_text(const Comparison &c);
// Whether either side had fewer runs than a test needs.
bool too_few_runs(const Comparison &c);
// The mark beside it: slower, faster, larger, smaller as fits the metric,
// "~" for the same, and for undecided "?", or "slower?" and the like where
// the estimate leans one way.
const char *mark(const Comparison &c, Metric m);
// All three: "620x slower [476, 667]".
std::string comparison_text(const Comparison &c, Metric m);
// JSON's and a script's word for it: higher, lower, same, undecided.
const char *difference_word(Difference d);
// A minimum effect in words: "5%", "10% or 2 ms", "10% or 256 KiB".
std::string effect_text(const MinEffect &e, Metric m);
// Which estimator each metric's figures are: "wall time the minimum, CPU
// time the mean, peak memory the median".
std::string estimators_text();
// Half the interquartile range over the median, as a spread shows:
// "±6%", or ">99%" past that.
std::string spread_text(double spread);

// One clause of the legend that explains every figure and mark the tables
// show: what is meant, and what it means.  The clauses of the figures come
// first, then those of the marks.
struct Legend {
    std::string term;
    std::string words;
    bool figure; // explains a figure, not a mark
};
std::vector<Legend> legend(const Check &s);

// Whether a build's comparisons with the reference are across calls: one
// of the two was stored by another call, whose machine no interleaving held
// alike with this one's.
bool across_calls(const Check &s, size_t build);
// Whether its changes are over time: this call's build against a reference
// an earlier call stored.  Within one call, a change is against the
// reference build, and nothing was before.
bool over_time(const Check &s, size_t build);
// A change in words, "now failing" (over time) or "failing", and as JSON
// and JUnit name it, "now-failing".
const char *change_words(Change c, bool over_time);
const char *change_key(Change c);
// A cell's verdict before or after a change: "passed", "failed", "absent".
const char *standing(const Cell &c);

// How a report makes a text from outside safe to show.
using Escape = std::string (*)(std::string_view);
// The heading of the changes: "changes against main", over time, or
// "verdicts that differ from release".
std::string changes_heading(const Check &s, Escape escape);
// A change as the reports list it: "now failing: main :: skerrow (passed
// before, failed now)", or "failing: gcc-o0 :: skerrow (passed in release,
// failed in gcc-o0)".
std::string change_text(const Check &s, const Changed &c, Escape escape);

// What failed or differs, as every report sums it up: each failed cell,
// then each real difference (a comparison found higher or lower), in the
// order of the builds and programs.
struct Finding {
    size_t program;
    size_t build;
    std::optional<Metric> metric; // the metric that differs; none for a cell that failed
};
std::vector<Finding> findings(const Check &s);
// How many comparisons stayed undecided.
size_t undecided(const Check &s);

// What a stored check says that differs: "host: \"vm\" there, \"ci-7\" here".
std::string mismatch_text(const Mismatch &m);
// A stored check that was cut short: "the stored check \"st.json\" was cut
// short: interrupted by SIGINT after 14 rounds".
std::string cut_short_text(const CutShort &c, Escape escape);

// Streamed to standard output: the header, one row of programs at a time in
// the programs' order, and the end.
struct Stream {
    void (*begin)(std::FILE *, const Check &);
    void (*row)(std::FILE *, const Check &, size_t program);
    void (*end)(std::FILE *, const Check &);
};
extern const Stream text_report;
extern const Stream tap_report;

// Whole files, written once everything is known.
void write_junit(std::FILE *to, const Check &s);
void write_json(std::FILE *to, const Check &s);
void write_markdown(std::FILE *to, const Check &s);
void write_html(std::FILE *to, const Check &s);

#endif
