// The kinds of verdict and what each report calls them: one row a kind, so
// that no report decides on its own.
#ifndef SUITE_KINDS_H
#define SUITE_KINDS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of fault, in the order in which a verdict names them.
enum class Fault {
    none,
    wrong_output,
    wrong_status,
    standard_error,
    left_running,
    signal,
    timeout,
    missing,
    not_executable,
    keeper,  // it stopped or ended the process that ran it
    // suite could not measure it (a counter could not run it, say): a
    // failure of suite's own, which says nothing of the program, as lit's
    // UNRESOLVED
    unmeasured,
    // A test expected to fail, as lit's XFAIL and XPASS: it failed, which
    // is no failure of the check; it passed, which is.
    expected_failure,
    unexpected_pass,
    not_run,
    flaky, // some runs of a repeated program passed and some failed
};

struct Verdict {
    Fault fault = Fault::none; // the first fault; none when passed
    std::string text;          // "passed", or each fault in a few words, joined by "; "
    std::vector<std::string> details;
};


// How TAP and JUnit count a kind: passed, failed, skipped, an error of
// suite's own, or a failure that was expected.
enum class Count { passed, failed, skipped, error, expected };

struct Kind {
    Fault fault;
    const char *key;   // what JSON calls it, and a stored check is read back by
    const char *words; // the short verdict, as a cell of a table shows it
    const char *junit; // the failure's or error's type; empty where there is none
    const char *lit;   // lit's result code
    Count count;
};

const Kind &kind(Fault f);

// The kind a stored check names by its key; none for a key of no kind.
const Kind *kind_named(std::string_view key);

// What a lit result code says of a run or test read back: passed, failed,
// not run; none for a code lit does not write.
std::optional<Fault> fault_of_code(std::string_view code);

#endif
