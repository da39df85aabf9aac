// suite's own failures, kept apart from verdicts on the programs: what
// failed, and the errno it failed with where there is one.  Every internal
// call that can fail hands one back; main alone turns it into a message and
// exit status 2.
#ifndef SUITE_ERROR_H
#define SUITE_ERROR_H

#include <optional>
#include <string>

struct Error {
    std::string what; // what failed, in suite's words: "pipe", "cannot write the JSON report: ..."
    int code = 0;     // errno, 0 where there is none

    // what, then the errno's text: "pipe: Too many open files".
    std::string message() const;
};

// Success, or the error that stopped it.
using Status = std::optional<Error>;

// The error of a system call that has just failed, with errno.
Error system_error(std::string what);

#endif
