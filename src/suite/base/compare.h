// A program's output held to the output expected of it as it arrives, line
// by line, whatever its length: exactly, or with numbers allowed to differ
// within a tolerance.  What is kept of it is what a verdict shows: the first
// few lines that differ, each as far as a report shows it, and how many
// differ in all.  Plain data, so that the process that reads a program's
// output can hand it back whole.
#ifndef SUITE_COMPARE_H
#define SUITE_COMPARE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Numeric tolerance, as the compare tools of compiler test-suites have it:
// a field that reads as a number on both sides passes when the two lie
// within the absolute or the relative tolerance (a fraction of the larger);
// anything else must match exactly.  Fields are split at white space.
struct Tolerance {
    double absolute = 0;
    double relative = 0;
    bool any() const { return absolute > 0 || relative > 0; }
    // "0.001", "0 or 0.1%": as reports and digests say it.
    std::string text() const;
};

// Whether two lines (without their newlines) are the same within the
// tolerance.
bool lines_match(std::string_view expected, std::string_view got, const Tolerance &t);

// The first lines that differ, and as much of each as a report shows.
constexpr std::size_t lines_kept = 5;
constexpr std::size_t line_kept = 64;

struct DifferingLine {
    std::uint32_t line = 0;     // counted from 0
    bool came = false;          // the program wrote a line there
    bool newline = false;       // ... that ended with a newline
    bool longer = false;        // ... longer than what is kept of it
    std::uint8_t size = 0;      // of what is kept
    char start[line_kept] = {}; // its first bytes
    std::string_view got() const { return {start, size}; }
};

struct Match {
    bool same = true;
    std::uint64_t bytes = 0;      // that the program wrote
    std::uint64_t differing = 0;  // lines that differ, in all
    std::uint32_t kept = 0;       // of them in lines
    DifferingLine lines[lines_kept];
};
static_assert(std::is_trivially_copyable_v<Match>);

// Compares output, fed in pieces of any size, with the expected output.
// The expected text must outlive the matcher; the output need not.
class Matcher {
public:
    Matcher(std::string_view expected, Tolerance tolerance);
    void feed(std::string_view output);
    // The output has ended: its last line, and the lines that never came.
    const Match &finish();

private:
    void end_line(bool newline);
    void differ(bool came, bool newline);

    std::string_view expected_;
    Tolerance tolerance_;
    std::vector<std::size_t> starts_; // where each expected line starts, and one past the end
    std::size_t line_ = 0;            // the output's line being read
    std::size_t at_ = 0;              // bytes of it read
    bool exact_ = true;               // so far, as the expected line's bytes
    std::string start_;               // its first bytes, as a report shows them
    std::string whole_;               // all of it, for a tolerance, up to whole_most
    bool whole_cut_ = false;
    Match match_;
};

#endif
