// What --help, --list and --version print: the help's options from the
// table of options, each wrapped to its column.
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "escape.h"
#include "table.h"

namespace {

// The help of an option, broken between words into its column.
std::string help_lines(const std::string &head, const std::string &text)
{
    // Help text starts at column 24, and lines are broken so they stay within 80 columns.
    constexpr size_t indent = 24;
    constexpr size_t width = 80;
    std::string lines;
    // A head shorter than the indent is padded to it; a longer one gets a line of its own, and the
    // text starts on the next line at the indent.
    std::string line = head.size() < indent ? head + std::string(indent - head.size(), ' ') : head;
    if (head.size() >= indent) {
        lines = head + "\n";
        line = std::string(indent, ' ');
    }
    // A word that starts a line gets no space before it and is never moved to a new line, so a
    // word longer than the width stands alone instead of looping.
    bool fresh = true; // no word on the line yet
    // at <= size lets the word after the last space be taken; for "a b" the words are "a" (at
    // becomes 2) and "b" (at becomes 4), which ends the loop.
    for (size_t at = 0; at <= text.size();) {
        const size_t next = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, next - at);
        at = next + 1;
        // With a line of 78 columns, the word "ab" needs 78 + 1 + 2 = 81 > 80, so it starts a
        // fresh indented line.
        if (!fresh && line.size() + 1 + word.size() > width) {
            lines += line + "\n";
            line = std::string(indent, ' ');
            fresh = true;
        }
        line += (fresh ? "" : " ") + word;
        fresh = false;
    }
    // The last line is always ended with a newline; empty help gives just the padded head and a
    // newline.
    return lines + line + "\n";
}

// How many single-letter edits (insertions, deletions, substitutions, or two
// neighbours swapped) make a into b.
std::size_t edits(std::string_view a, std::string_view b)
{
    // d[i][j] is the number of edits between the first i letters of a and the first j letters of
    // b.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Turning i letters into none takes i deletions, and none into j letters takes j insertions.
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The least of deleting a letter, inserting one, or substituting, which costs nothing
            // when the letters are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two neighbours swapped count as one edit, so "ab" to "ba" is 1 rather than 2
            // substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

std::string did_you_mean(std::string_view word, const std::vector<std::string> &names)
{
    std::string best;
    // Starting at 3 offers only names within 2 edits, and the strict < keeps the first of equally
    // near names.
    std::size_t least = 3;
    for (const std::string &n : names)
        if (std::size_t e = edits(word, n); e < least) {
            least = e;
            best = n;
        }
    // Empty when nothing is near, so a caller can append the result to its message either way.
    return best.empty() ? "" : "; did you mean '" + best + "'?";
}

void print_help()
{
    // In a printf format, %% prints a single percent sign, as in '±6%'.
    std::printf(
        "usage: suite [OPTION...] [[LABEL=]DIR...] [NAME...]\n"
        "\n"
        "Checks the programs of the suite in each DIR against their reference\n"
        "outputs. DIR defaults to the folder that holds suite itself; NAMEs limit\n"
        "the check to those programs. A word that holds a slash is a folder; a\n"
        "program's name is a NAME; write ./WORD for a folder that is named like a\n"
        "program or holds '='. Each build is called by a LABEL, by default the\n"
        "shortest end of its path that tells it from the others (a last 'bin'\n"
        "dropped); the first is the reference the others are compared with.\n"
        "\n"
        "A folder of programs for another processor (read from their ELF headers)\n"
        "runs under QEMU's emulator for it, qemu-riscv64 and the like on PATH, and\n"
        "is compared with its own processor's first build; its times and memory are\n"
        "the emulator's.\n"
        "\n"
        "Each program DIR/NAME runs with no arguments, standard input from /dev/null\n"
        "and a time limit. It passes when its standard output is exactly its\n"
        "reference output, its exit status is the one its reference defines (if\n"
        "any), it writes nothing to standard error, and it leaves no process running.\n"
        "One line per program tells its verdict, time and peak memory; the last line\n"
        "counts them. With several builds, a table has a row per program and a\n"
        "column per build.\n"
        "\n"
        "What the text report shows. One build: wall time from start to reap, CPU\n"
        "time (user and system), peak resident memory, then the verdict. Repeated\n"
        "runs: each figure is an estimate of them, wall time the minimum, CPU time\n"
        "the mean, peak memory the median; '±6%%' is half the interquartile range\n"
        "of the runs over their median ('>99%%' where it is wider). Beside the\n"
        "reference, each build's cell has the ratio of its estimate to the\n"
        "reference's ('1.29x'; where it is lower, the other way round, '530x\n"
        "faster'), a mark, and the ratio's interval ('[1.25, 1.33]'), at the level\n"
        "of a build's family of comparisons. Marks: slower, faster, larger,\n"
        "smaller: a real difference, by more than the minimum effect; '~': the\n"
        "same, the whole interval within the minimum effect; '?': undecided, as\n"
        "yet, and 'slower?' and the like where the estimate lies beyond the\n"
        "minimum effect that way; 'too few runs': fewer than 5 a side to test;\n"
        "'waited': across calls, a wall time set aside, as even the fastest run of\n"
        "one side waited for the processor; 'same code': both programs are the\n"
        "same code (equal digests of all they load), so a difference of time or\n"
        "memory is the machine's, and not tested; 'not compared': one side has no\n"
        "figure measured as the other's is (a timed check against counts, counts\n"
        "under other conditions, a run suite could not measure), and the report\n"
        "says why. Code size, the bytes of a program's executable sections, is\n"
        "read once from its file and compared exactly. A cell that failed shows\n"
        "how; one that suite could not measure, 'not measured' and why, which is\n"
        "no failure of the program's. The last lines name every cell that failed\n"
        "and every real difference; the last counts them and says what made the\n"
        "exit status ('9 passed, 0 failed; 1 slower').\n"
        "\n");
    // Options appear in the help in the order of the table.
    const std::vector<Option> &table = option_table();
    for (size_t i = 0; i < table.size(); ++i) {
        const Option &o = table[i];
        // An option with empty help gets no entry of its own; it is named on the line of the
        // option before it.
        if (o.help.empty())
            continue;
        // "  -x, " is six columns, as are the six spaces, so long names line up whether or not an
        // option has a letter.
        std::string head = o.letter != 0 ? std::string("  -") + o.letter + ", --" + o.name : std::string("      --") + o.name;
        if (o.argument != nullptr)
            head += std::string(" ") + o.argument;
        // An option whose help is empty is shown with the one before it.
        if (i + 1 < table.size() && table[i + 1].help.empty())
            head += std::string(", --") + table[i + 1].name;
        std::printf("%s", help_lines(head, o.help).c_str());
    }
    std::printf(
        "\n"
        "Exit status: 0 when every program passed, 1 when any failed (or what\n"
        "--fail-on names was found), 2 on a bad command line or a failure of\n"
        "suite itself (a report it could not write, a run it could not measure,\n"
        "after every report is written). Stopped by a signal (SIGINT, SIGTERM,\n"
        "SIGHUP, SIGQUIT, ...), or when standard output's reader goes away, it\n"
        "ends every program it started, finishes its reports, and ends by that\n"
        "signal.\n"
        "\n"
        "Programs:");
    // Every name contracts() returns follows the Programs line, each after a space.
    for (const Contract &c : contracts())
        std::printf(" %s", c.name.c_str());
    std::printf("\n");
}

void print_version()
{
    std::printf("suite %s\n", SUITE_VERSION);
}

void print_list(std::span<const Contract> tests)
{
    for (const Contract &c : tests) {
        // expected(c) gives the status to check, if any, and the output the program is held to.
        Expected e = expected(c);
        const std::string name = text_escaped(c.name);
        if (e.status)
            std::printf("%s: exit status %d\n", name.c_str(), *e.status);
        else
            std::printf("%s: exit status not checked\n", name.c_str());
        if (!c.input.empty())
            std::printf("  (standard input from %s)\n", text_quoted(c.input).c_str());
        if (c.expected_to_fail)
            std::printf("  (expected to fail)\n");
        std::string_view out = e.out;
        // The expected output is printed line by line, indented two spaces, and a last line
        // without a newline is marked.
        while (!out.empty()) {
            size_t nl = out.find('\n');
            std::string_view line = out.substr(0, nl);
            // %.*s prints exactly line.size() bytes, since the view is not NUL-terminated.
            std::printf("  %.*s%s\n", static_cast<int>(line.size()), line.data(),
                        nl == std::string_view::npos ? " (no newline at end)" : "");
            // Drops the line and its newline; with no newline left, the rest is dropped and the
            // loop ends.
            out.remove_prefix(nl == std::string_view::npos ? out.size() : nl + 1);
        }
    }
}

