/*
 * Gives each fault its row of names and its count, and reads lit result codes back as faults. One
 * row per fault is kept in the enum's order. kind and kind_named each make one pass over the
 * fifteen rows and stop at the first match.
 */
#include "kinds.h"

namespace {

// The junit field is empty only for rows that TAP and JUnit count as passed, expected or skipped.
// Every failed or error row names a type.
constexpr Kind table[] = {
    {Fault::none, "passed", "passed", "", "PASS", Count::passed},
    {Fault::wrong_output, "wrong-output", "wrong output", "wrong-output", "FAIL", Count::failed},
    {Fault::wrong_status, "wrong-exit-status", "wrong exit status", "wrong-exit-status", "FAIL", Count::failed},
    {Fault::standard_error, "standard-error", "wrote to standard error", "standard-error", "FAIL", Count::failed},
    {Fault::left_running, "left-running", "left processes running", "left-running", "FAIL", Count::failed},
    {Fault::signal, "signal", "killed by a signal", "signal", "FAIL", Count::failed},
    {Fault::timeout, "timeout", "timed out", "timeout", "FAIL", Count::failed},
    {Fault::missing, "missing", "missing", "missing", "FAIL", Count::failed},
    {Fault::not_executable, "not-executable", "not executable", "not-executable", "FAIL", Count::failed},
    {Fault::keeper, "keeper", "stopped or ended its keeper", "keeper", "FAIL", Count::failed},
    {Fault::unmeasured, "not-measured", "not measured", "not-measured", "UNRESOLVED", Count::error},
    {Fault::expected_failure, "expected-failure", "expected failure", "", "XFAIL", Count::expected},
    {Fault::unexpected_pass, "unexpected-pass", "unexpectedly passed", "unexpectedly-passed", "XPASS", Count::failed},
    {Fault::not_run, "not-run", "not run", "", "SKIPPED", Count::skipped},
    {Fault::flaky, "flaky", "flaky", "flaky", "FAIL", Count::failed},
};

} // namespace

const Kind &kind(Fault f)
{
    for (const Kind &k : table)
        if (k.fault == f)
            return k;
    // A fault with no row falls back to row 1, wrong output, so a caller always gets a row to
    // print.
    return table[1];
}

const Kind *kind_named(std::string_view key)
{
    for (const Kind &k : table)
        if (key == k.key)
            return &k;
    return nullptr;
}

std::optional<Fault> fault_of_code(std::string_view code)
{
    if (code == "PASS")
        return Fault::none;
    // A lit FAIL does not say which fault it was, so it reads back as wrong output.
    if (code == "FAIL")
        return Fault::wrong_output;
    if (code == "SKIPPED")
        return Fault::not_run;
    if (code == "UNRESOLVED")
        return Fault::unmeasured;
    if (code == "XFAIL")
        return Fault::expected_failure;
    if (code == "XPASS")
        return Fault::unexpected_pass;
    // Matching is exact and case-sensitive, so "pass" gives nothing.
    return std::nullopt;
}
