// The formats a check is reported in: the text report or TAP on standard
// output as programs finish, and JUnit XML, JSON, Markdown and HTML files
// written at the end.  Every format reads the check alone, and only reads.
#ifndef SUITE_REPORT_H
#define SUITE_REPORT_H

#include <cstdio>
#include <ctime>
#include <string>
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

// How many rounds ran and why no more did, when they went on until decided:
// "10 rounds, until every comparison was decided"; empty otherwise.
std::string rounds_text(const Check &s);
// JSON's word for why: planned, decided, cap, budget.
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
// found faster or smaller the other way round, "116x" faster; "-" where
// there is none.  JSON keeps the ratio as it is.
std::string ratio_text(const Comparison &c);
// Its interval, "[0.98, 1.05]", turned as the ratio is; empty where there
// is none.
std::string interval_text(const Comparison &c);
// The mark beside it: slower, faster, larger, smaller as fits the metric,
// "~" for the same and "?" for undecided.
const char *mark(const Comparison &c, Metric m);
// JSON's and a script's word for it: higher, lower, same, undecided.
const char *difference_word(Difference d);
// A minimum effect in words: "5%", "10% or 2 ms", "10% or 256 KiB".
std::string effect_text(const MinEffect &e, Metric m);
// Which estimator each metric's figures are: "wall time the minimum, CPU
// time the mean, peak memory the median".
std::string estimators_text();
// The legend that explains the figures and the marks, a line a clause.
std::vector<std::string> legend(const Check &s);

// Whether a build's comparisons with the reference are across calls: one
// of the two was stored by another call, whose machine no interleaving held
// alike with this one's.
bool across_calls(const Check &s, size_t build);
// A change in words, "now failing", and as JSON and JUnit name it,
// "now-failing".
const char *change_words(Change c);
const char *change_key(Change c);
// A cell's verdict before or after a change: "passed", "failed", "absent".
const char *standing(const Cell &c);
// What a stored check says that differs: "host: \"vm\" there, \"ci-7\" here".
std::string mismatch_text(const Mismatch &m);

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
