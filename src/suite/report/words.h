// How every report writes what a check found, so that no two write it two
// ways: the counts, how the check ended, a verdict in brief, a comparison's
// ratio, mark and interval, a change and what a stored check said.
#ifndef SUITE_WORDS_H
#define SUITE_WORDS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

// "N passed, M failed", ", J not measured" where suite could not measure
// some, and ", K not run" when the check was cut short; cells counted.
std::string counts(const Check &s);

struct Report;
// A report's last line: the counts, and what made the exit status or
// would have, "9 passed, 0 failed; 1 slower".
std::string last_line(const Report &r);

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

// Beside a count: "≠" where its runs differ, "(whole)" where it is the
// whole process's, some build's program having no main to count from.
std::string count_mark(const Cell &c, Metric m);

// How each compared metric's figures were had: "wall time the minimum, CPU
// time the mean, peak memory the median of the runs; code size read once
// from each program's file"; in brief, of those that one build's table
// shows, "wall time the minimum, CPU time the mean, peak memory the median".
std::string estimators_text(const Check &s, bool brief = false);

// Half the interquartile range over the median, as a spread shows: "±6%",
// or ">99%" past that.
std::string spread_text(double spread);

// The ratio of estimates as the reports show it, "1.02x", and for a build
// found, or leaning, faster or smaller the other way round, "116x" faster;
// "-" where there is none.  JSON keeps the ratio as it is.
std::string ratio_text(const Comparison &c);
// Its interval, "[0.98, 1.05]", turned as the ratio is; "too few runs"
// where there were too few to test; empty where there is none.
std::string interval_text(const Comparison &c);
// Whether either side had fewer runs than a test needs.
bool too_few_runs(const Comparison &c);
// The mark beside it: the metric's word for higher or lower ("slower",
// "smaller"), "~" for the same, and for undecided "?", or "slower?" and the
// like where the estimate lies beyond the minimum effect on that side.
std::string mark(const Comparison &c, Metric m);
// All three: "620x slower [476, 667]".
std::string comparison_text(const Comparison &c, Metric m);
// JSON's and a script's word for a verdict: higher, lower, same, undecided,
// same-code, not-compared.
const char *difference_word(Difference d);

// Whether its changes are over time: this call's build against a reference
// an earlier call stored.  Within one call, a change is against the
// reference build, and nothing was before.
bool over_time(const Check &s, size_t build);
// A change as JSON and JUnit name it: "now-failing".
const char *change_key(Change c);
// A cell's verdict before or after a change: "passed", "failed", "failed
// as expected", "passed unexpectedly", "not measured", "absent".
const char *outcome_word(const Cell &c);

// How a report makes a text from outside safe to show.
using Escape = std::string (*)(std::string_view);
// The heading of the changes: "changes against main", over time, or
// "verdicts that differ from release".
std::string changes_heading(const Check &s, Escape escape);

// Builds for other processors, or run under an emulator.  What ratios are
// to: "release", or "each processor's reference" where builds of several
// processors are each compared with their own.
std::string reference_words(const Check &s, Escape escape);
// After a build's folder, its processor and emulator where either needs
// saying: ", for RISC-V (64-bit) under qemu-riscv64 7.2.22"; empty
// where every build runs here and is for one processor.
std::string target_words(const Check &s, size_t build, Escape escape);
// What an emulator's figures are, where a build runs under one; empty
// where none does.
std::string emulator_note(const Check &s);
// A change as the reports list it: "now failing: main :: skerrow (passed
// before, failed now)", or "failing: gcc-o0 :: skerrow (passed in release,
// failed in gcc-o0)".
std::string change_text(const Check &s, const Changed &c, Escape escape);
// The same without the name, where the line names it: "now failing (passed
// before, failed now)".
std::string change_brief(const Check &s, size_t program, size_t build, Change c, Escape escape);

// What a stored check says that differs: "host: \"vm\" there, \"ci-7\" here".
std::string mismatch_text(const Mismatch &m);
// What every report says first of the stored checks it reads: "the stored
// check \"st.json\" was cut short: interrupted by SIGINT after 14 rounds".
std::vector<std::string> stored_notes(const Check &s, Escape escape);
// What it says, once the runs are in, of the builds compared across calls
// whose wall times were taken in noise: "the runs of main stored in
// \"st.json\" were taken in noise: even the fastest run of mardune (wall
// time 2 times its CPU time) waited for the processor, ...".
std::vector<std::string> noise_notes(const Check &s, Escape escape);

struct NotCompared;
struct Finding;
// What a report's list of what failed or differs says of a finding, after
// the cell's name: a failure's verdict and how it changed against the
// reference ("wrong output; now failing (passed before, failed now)"), a
// change of its own ("now passing (failed before, passed now)"), or a
// real difference ("CPU time 2.02x faster [1.99, 2.06]"); every part of it
// through escape, ready for the report.
std::string finding_text(const Check &s, const Finding &f, Escape escape);
// Comparisons not made, and why: "instructions not compared for 9 programs
// of release (skerrow, ombrel, pellick, mardune, tovash1 and 4 more): no
// instructions in main".
std::string not_compared_text(const Check &s, const NotCompared &n, Escape escape);

#endif
