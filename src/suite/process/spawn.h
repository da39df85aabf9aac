// Starting a program as a shell does: in a process group of its own, with
// standard input, output and error given, every signal at its default and
// none blocked, whatever the process that starts it has.
#ifndef SUITE_SPAWN_H
#define SUITE_SPAWN_H

#include <signal.h>
#include <sys/types.h>

#include <span>
#include <string>

#include "error.h"

// The signals that a new program must have put back to their defaults: those
// the calling process ignores, which a program would inherit ignored, and
// those it catches (a sanitizer's handlers, say).  Asked once, before the
// keepers copy the process.
sigset_t signals_to_reset();

struct Spawn {
    char *const *argv;
    bool search;            // look argv[0] up in PATH, as a shell does for a runner
    int in, out, err;       // become its standard input, output and error
    const sigset_t *reset;  // signals_to_reset()
    std::span<char> stack;  // where the new process runs until its exec
    const char *dir;        // the folder it starts in; none: the caller's
    char *const *environment; // its whole environment; none: the caller's
};

// Starts the program, its pid in pid; an error where no process could be
// made.  When the process was made but could not exec, exec_error is its
// errno, and the process, which has ended, is still to be reaped.
Status spawn(const Spawn &s, pid_t &pid, int &exec_error);

// The interpreter that a script's #! line names, as the kernel reads it: the
// first word after #!, within the line's first 256 bytes; empty when none.
std::string interpreter_of(const std::string &path);

#endif
