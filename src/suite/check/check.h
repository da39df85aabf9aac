// What a check found: the plan, every cell's runs, and once a program's runs
// are all in, each cell's verdict and figures; once every program's are,
// each build's comparisons with the reference, decided as one family.  The
// model is complete before any report shows it; every report only reads it.
#ifndef SUITE_CHECK_H
#define SUITE_CHECK_H

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cell.h"
#include "launcher.h"
#include "machine.h"
#include "plan.h"

// How a program's verdict in a build stands against the reference's, where
// it is not passed in both, as GCC's compare_tests lists them.
enum class Change { now_failing, now_passing, still_failing, added, gone };
struct Changed {
    size_t program;
    size_t build;
    Change change;
};

// Something a stored check says of where or how it ran that differs from
// today's check: "host", "vm" there, "ci-7" here.
struct Mismatch {
    std::string file;
    std::string what;
    std::string there;
    std::string here;
};

// A stored check that was itself cut short: "interrupted by SIGINT after
// 14 rounds".
struct CutShort {
    std::string file;
    std::string how;
};

// A build compared across calls whose wall times were taken in noise: the
// programs whose every run waited for the processor (Cell::waited), each
// with its fastest run's wall time over its CPU time.
struct Noisy {
    size_t build = 0;
    std::vector<std::pair<size_t, double>> programs;
};

struct Check {
    Plan plan;
    // The least difference that counts, for each metric, within a call and
    // across calls.
    PerMetric<MinEffect> min_effects = default_effects();
    PerMetric<MinEffect> across_effects = default_effects(true);
    std::string runner; // as given, empty for none
    std::optional<CountConditions> counting; // where the programs were counted: what the count depends on
    // Two builds of identical code have their noisy figures compared all
    // the same, rather than read as the same code: for measuring how often
    // the statistics cry wolf.
    bool compare_same_code = false;
    std::time_t started = 0;
    Machine machine;                  // where it ran
    std::vector<std::string> command; // suite's command line, as given
    double elapsed = 0;               // seconds for the whole check
    std::vector<Cell> cells;          // as the plan numbers them
    int signal = 0;                   // what interrupted the check, if anything
    bool failed = false;              // suite itself failed and stopped the check
    // The rounds that ran to their end, and why no more did: as planned,
    // every comparison decided, --max-repeat, --budget, a stop signal, or
    // a failure of suite itself.
    size_t rounds = 0;
    enum class Stop { planned, decided, cap, budget, interrupted, failed };
    Stop stop = Stop::planned;
    std::vector<Mismatch> mismatches; // with each stored check, as read
    std::vector<CutShort> cut_short;  // stored checks that did not run to their end
    std::vector<Noisy> noisy;         // builds compared across calls whose times were taken in noise
    std::vector<Changed> changes;     // once concluded, in the order of the rows

    // Makes a cell for each of the plan's.
    explicit Check(Plan p = {});

    bool several() const { return plan.builds.size() > 1; }
    const Cell &cell(size_t program, size_t build) const { return cells[program * plan.builds.size() + build]; }
    // How many comparisons a build may have with the reference: the family
    // in which each is tested, and whose size sets each interval's level.
    // Metrics compared exactly are no part of it: they have no test.
    size_t family() const;
    // Whether a build's comparisons with the reference are across calls: one
    // of the two was stored by another call, whose machine no interleaving
    // held alike with this one's.
    bool across_calls(size_t build) const;
    // The least differences that count for a build's comparisons.
    const PerMetric<MinEffect> &effects_for(size_t build) const
    {
        return across_calls(build) ? across_effects : min_effects;
    }
    // The program's name, and "LABEL :: NAME" with several builds, as lit
    // names a test in a suite.
    std::string name(size_t program, size_t build) const;
    // Cells of the builds this check ran: a stored build's verdicts are
    // another call's.
    size_t count(bool (*which)(const Cell &)) const;
    // Comparisons of the metrics given that were not made, for want of
    // figures measured alike on both sides, and those that were.
    size_t count_compared(const std::vector<Metric> &metrics, bool made) const;
    // The cells of which which holds, as (program, build), in the order of
    // the rows; failures() those that failed.
    std::vector<std::pair<size_t, size_t>> cells_where(bool (*which)(const Cell &)) const;
    std::vector<std::pair<size_t, size_t>> failures() const;

    // Adds run number round of a cell.  Once every cell of the program has
    // all its runs, the program's row is concluded.
    void add(size_t cell, size_t round, Verdict &&v, std::optional<Figures> figures);
    // Whether the program's row is ready to show: its cells' verdicts and
    // figures, and with several builds, every comparison of the check.
    bool ready(size_t program) const { return concluded_[program] && (!several() || compared_); }
    // Once the check has ended: concludes every row not concluded yet, as
    // far as its runs went, then compares each build with the reference.
    void conclude_all();

    // Whether a cell's later rounds may be left out: one of its runs timed
    // out, which would only cost its limit again; or, until decided and
    // once the runs have been looked at, it did not pass, and so is
    // compared with nothing.  Left out, the round is noted.
    bool leave_out(size_t cell);

    // A look at the runs of the rounds done, for --repeat auto: whether
    // every comparison of every build is decided.  Nothing of it is shown;
    // conclude_all makes the verdicts that are.
    bool decided_after(size_t rounds_done);

    // The false-alarm rate each look may spend: alpha over the looks.
    double alpha_spent() const { return alpha / static_cast<double>(plan.looks_spent()); }

    // The runs each cell is to have: the rounds run, when they go on until
    // decided, or those planned.
    size_t planned_runs() const { return plan.until_decided ? rounds : static_cast<size_t>(plan.repeat); }

private:
    void add_done(size_t cell);
    void conclude_row(size_t program);
    // A comparison with noise, to be made once every one is known.
    struct Pending {
        const Cell *reference;
        Cell *other;
        Metric metric;
        size_t build;
        MinEffect effect;
        bool same_code; // untested, and read as the same code
    };
    void compare_all();
    void compare_programs(size_t build, std::vector<Pending> &pending);
    std::string unlike(size_t program, size_t build, Metric m) const;
    void set_aside_waited(size_t build);
    void list_changes();
    void note_waiting();

    std::vector<bool> concluded_;
    bool compared_ = false;
    bool looked_ = false; // the runs were looked at, until decided
};

bool passed(const Cell &c);
bool failed(const Cell &c);
bool not_run(const Cell &c);
bool unmeasured(const Cell &c);
bool failed_as_expected(const Cell &c);

#endif
