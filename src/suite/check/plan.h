// The plan of a check: builds × programs × runs, and the order they run in.
#ifndef SUITE_PLAN_H
#define SUITE_PLAN_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "contract.h"
#include "error.h"
#include "launcher.h"
#include "metrics.h"

struct Build {
    std::string label; // what every report calls it
    std::string dir;   // as given, no trailing slash; for a stored build, its file
    bool stored = false; // its runs are read from a check stored earlier, not run
    // What its counts depend on, where its programs were counted; none
    // where they were not.  Counts are compared only where these are equal.
    std::optional<CountConditions> counted{};
    // The processor its programs are for, as their files say (an
    // e_machine, 0 where none says), and under what they run where that is
    // not this machine: "qemu-riscv64 7.2.15 (Debian 1:7.2+dfsg-7+deb12u18)".
    unsigned machine = 0;
    bool wide = false;
    std::string target{};   // the processor's short name: "riscv64", "x86_64"; empty where not known
    std::string emulator{}; // empty where the programs run natively or under the user's --runner
};

// The runs are interleaved: every (program, build) runs once before any runs
// a second time, so that a drift of the machine's speed falls on every build
// alike.  Cell c is program c / builds.size() of build c % builds.size().
// Step i is run i / live_cells() of a cell that is run: each round takes the programs in
// turn, and a program's builds in an order shuffled anew for each round and
// program, the same in every check, so that no build keeps to one place
// among the jobs nor always follows the same other build, whose cost (a
// sanitizer's large memory, say) could fall on the next program started.
struct Plan {
    std::vector<Build> builds;
    std::size_t reference = 0; // the build the others are compared with
    // Builds for other processors compared with the reference too, rather
    // than with their own processor's first build (--across-processors).
    bool across_processors = false;
    // Every test the check knows (the nine built in, or a folder's), and
    // those it runs, in the order of the rows.
    std::span<const Contract> tests = contracts();
    std::string tests_dir; // where they were read; empty for the nine built in
    std::string shard;     // "2/4": the part of them chosen by --shard; empty for all
    std::vector<const Contract *> programs;
    // What each run measures; those compared make each build's family of
    // comparisons with the reference.
    std::vector<Metric> metrics = {timed.begin(), timed.end()};
    int repeat = 1;    // the rounds, or with until_decided the most of them
    double limit = 10; // seconds each run may take
    // Rounds go on until every comparison is decided, looking at the runs
    // at fixed round counts (see looks), within repeat rounds and, when it
    // is more than 0, a budget of seconds for the whole check.
    bool until_decided = false;
    double budget = 0;

    // The round counts at which the runs are looked at: 5, 10, 20, ... and
    // the last round; one look, at the end, when the rounds are fixed.  The
    // false-alarm rate is spent evenly over them, and over one more when a
    // budget may end the check between them.
    std::vector<std::size_t> looks() const;
    std::size_t looks_spent() const { return looks().size() + (until_decided && budget > 0 ? 1 : 0); }

    // Makes the build so labelled the reference, or the first where label
    // is empty; else an error that lists the labels.
    Status set_reference(const std::string &label);
    // The build that build is compared with: the reference where both are
    // for one processor (or either processor is not known), else the first
    // build for build's processor, or the one --reference named for it.
    std::size_t reference_of(std::size_t build) const;
    bool is_reference(std::size_t build) const { return reference_of(build) == build; }
    // Whether its builds are for more than one processor.
    bool processors_differ() const;

    std::vector<Metric> compared() const;
    // Adds a metric that some cell turned out to have, in the table's order.
    void add_metric(Metric m);

    std::size_t cells() const { return builds.size() * programs.size(); }
    // The builds that are run, and the runs of a round: a stored build's
    // cells take none.
    std::size_t live_builds() const;
    std::size_t live_cells() const { return live_builds() * programs.size(); }
    std::size_t steps() const { return live_cells() * static_cast<std::size_t>(repeat); }
    std::size_t round(std::size_t step) const { return step / live_cells(); }
    std::size_t cell(std::size_t step) const;
};

// A time limit as verdicts and reports write it: "10", "0.5"; and with its
// unit, "10 s".
std::string limit_number(double seconds);
std::string limit_text(double seconds);

// The default label of each folder, given as absolute paths without a
// trailing slash: the shortest trailing part of its path, a trailing "bin"
// dropped, that tells it from every other.
std::vector<std::string> default_labels(const std::vector<std::string> &paths);

#endif
