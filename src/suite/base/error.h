// suite's own failures, kept apart from verdicts on the programs: what
// failed, and the errno it failed with where there is one.  Every internal
// call that can fail hands one back, a bad command line too; main alone
// turns it into a message and exit status 2.
#ifndef SUITE_ERROR_H
#define SUITE_ERROR_H

#include <optional>
#include <string>
#include <utility>

struct Error {
    explicit Error(std::string what_failed, int errno_code = 0, std::string what_to_do = "")
        : what(std::move(what_failed)), code(errno_code), hint(std::move(what_to_do))
    {
    }

    std::string what; // what failed, in suite's words: "pipe", "cannot write the JSON report: ..."
    int code = 0;     // errno, 0 where there is none
    std::string hint; // a line that says what to do about it, where there is one: "Try 'suite --help'."

    // what, then the errno's text: "pipe: Too many open files".
    std::string message() const;
};

// Success, or the error that stopped it.
using Status = std::optional<Error>;

// The error of a system call that has just failed, with errno.
Error system_error(std::string what);

#endif
