// Running one program: on its own or under a runner, with standard input from
// /dev/null, its standard output and standard error captured apart, a time
// limit, and nothing of it left running afterwards.
#ifndef SUITE_RUN_H
#define SUITE_RUN_H

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "compare.h"
#include "tree.h"

// What one run cost, as the kernel accounts it for the program's process.
struct Usage {
    double wall = 0; // seconds from start to reap, monotonic clock
    double user = 0; // CPU seconds, the program and the children it reaped
    double sys = 0;
    long peak_kib = 0; // peak resident memory, ru_maxrss
    // The times it gave up the processor to wait (to sleep, to read, for a
    // child), ru_nvcsw: a program that waited on its own.
    long voluntary_switches = 0;
};

struct Launch {
    std::string path;                       // DIR/NAME
    const std::vector<std::string> *runner; // words put before the path; empty to run it alone
    // Where it is started from and how, for a run that must not depend on
    // suite's own: the folder it starts in, the word that names it there,
    // given to the runner, and its whole environment.  Empty, none: suite's.
    std::string dir{};
    std::string named{};
    const std::vector<std::string> *environment = nullptr;
    // Why suite could not make ready what the run needs (a counter's
    // folder, say): such a launch is not started.  Empty: ready.
    std::string unprepared{};
    // The file that is its standard input; empty: /dev/null.
    std::string input{};
    // Where given, its standard output is compared with this as it comes,
    // whatever its length (Run::match), and not kept.
    std::optional<std::string_view> expected{};
    Tolerance tolerance{};
};

// How a run ended and what it cost: a plain value, which a keeper hands back
// to suite whole, by assignment.
struct Ending {
    enum class End {
        exited,
        signalled,
        timed_out,
        stopped,        // a stop came first
        missing,        // code: errno of stat
        not_executable, // code: errno, or 0 when not a regular file
        runner_failed,  // code: errno of starting the runner
        unprepared,     // not started: its launch says why
        no_input,       // not started: its input could not be opened (code: errno)
        keeper_lost,    // the process that ran it did not answer in time (code -1), was
                        // stopped (0) or was killed (the signal)
        failed,         // suite's own failure in running it, handed back as an error beside the run
    };
    End end = End::failed;
    int code = 0;          // exit status, signal number or errno, as end says
    int left_running = 0;  // processes still running when the program ended
    int unendable = 0;     // of those, the ones that could not be signalled, left to end by themselves
    bool out_cut = false;  // more output came than was kept
    bool err_cut = false;
    bool matched = false;  // its output was compared as it came: match says how it went
    Match match;
    pid_t pid = 0; // the program's, once it started: what a runner names its files by
    Usage usage;   // when it started
};
static_assert(std::is_trivially_copyable_v<Ending>);

// A run: how it ended, and what it wrote.
struct Run : Ending {
    std::string out;
    std::string err;
    std::string interpreter; // when not_executable for want of the #! line's interpreter
};

bool started(Ending::End e);

// Output beyond this is read and dropped, so that a runaway writer costs
// nothing but time; output compared as it comes is not kept at all.
constexpr std::size_t capture_limit = std::size_t{64} << 10;

// Seconds that the end of a program's output is waited for once its tree has
// ended, in case a process outside the tree holds its pipes open.
constexpr double late_grace = 0.05;

// What ends a run before its program does, and the clock it keeps.
struct Stops {
    int fd = -1;           // the stop signals, or a keeper's requests from suite
    short events = POLLIN; // what of fd stops the run: POLLIN, or 0 for a hang-up alone
    int watched = -1;      // standard output, watched for its reader's end
    const std::atomic<double> *paused = nullptr; // seconds suite has spent stopped, left out of the run's time
    Tick alive;            // called while the end of a large tree takes its time
};

// What the process that runs programs lends each run, for the whole of its
// life: it is their subreaper.
struct RunContext {
    sigset_t reset;         // signals_to_reset()
    std::span<char> stack;  // for starting programs, 16-byte aligned
    int null = -1;          // /dev/null, open for reading: each program's standard input
    Reaper reaper;          // ends what a program leaves
};

// Runs the program to its end, its time limit, or until a stop, and then
// ends every process it left: those in its process group and, since the
// caller is their subreaper, those that left it.  An error is suite's own
// failure in running it, the run ended as failed where it happened.
Status run(const Launch &l, double limit, const Stops &stops, RunContext &context, Run &into);

// Seconds on the monotonic clock.
double now();

#endif
