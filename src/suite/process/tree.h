// The processes below this one, as /proc shows them: its children, their
// states, and the ways to stop and end a tree of them.  suite and each
// keeper are subreapers, so whatever a program leaves, wherever it went,
// comes back to one of them as a child; a pid that is a child of the caller
// and not yet reaped cannot be reused, so it is safe to signal.
#ifndef SUITE_TREE_H
#define SUITE_TREE_H

#include <sys/types.h>

#include <functional>
#include <vector>

#include "error.h"

// One process as /proc/PID/stat tells it.
struct Proc {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?'; // R, S, D, T (stopped), t (traced), Z, X, ...
};

// The process's line of /proc; false when it is gone.
bool read_proc(pid_t pid, Proc &p);

// Whether the process is stopped, or traced and so held.
bool is_stopped(pid_t pid);

// Makes the calling process the subreaper of its descendants, so that what
// a process below it leaves comes back to it.
Status adopt_orphans();

// The children of the calling process, living or not yet reaped: one that a
// shell left it when it ran suite with exec, for example.
std::vector<pid_t> children();

// Whether the process has children of its own.
bool has_children(pid_t pid);

// Whether a child of the calling process has ended and waits to be reaped.
bool has_ended(pid_t child);

// Called while a long sweep goes on, to say it is still going.
using Tick = std::function<void()>;

// Stops every descendant of root but the spared and theirs, over again until
// none is left running, so that a tree that forks without end can be killed
// whole.  Returns those it stopped.
std::vector<pid_t> freeze_tree(pid_t root, const std::vector<pid_t> &spared, const Tick &tick = {});

// What ending the children found.
struct Ended {
    int running = 0;   // still running when they were ended
    int unendable = 0; // of those, the ones that may not be signalled
};

// Ends the children of the calling process.  A child that may not be
// signalled (a set-user-ID program's, say) is never waited for: it is
// counted as unendable once and left alone from then on, and reaped once it
// has ended by itself.
class Reaper {
public:
    // Kills and reaps every child but the spared, and the children that each
    // one's end hands over, until none is left.  Those in ended_before had
    // ended before, and were not left running.
    Ended end_children(const std::vector<pid_t> &spared, const std::vector<pid_t> &ended_before, const Tick &tick = {});

private:
    std::vector<pid_t> left_alone_;
};

#endif
