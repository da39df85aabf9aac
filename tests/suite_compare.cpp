// Output held to its contract as it arrives: the same verdict however the
// output is cut into pieces, each kind of difference kept as a report shows
// it, and numbers within a tolerance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare.h"
#include "test_folder.h"

namespace {

// What a report shows of a differing line: its number, and what came.
struct Seen {
    std::uint32_t line;
    // False when an expected line never arrived; got is then empty and newline false.
    bool came;
    // Whether the line that came ended in a newline, so "4" against an expected "4\n" still
    // differs.
    bool newline;
    std::string got;
    friend bool operator==(const Seen &, const Seen &) = default;
};

struct Case {
    const char *what;
    std::string expected;
    std::string got;
    Tolerance tolerance;
    // The lines expected to differ, in order; empty means the output should match its contract.
    std::vector<Seen> differing;
};

// Copies the first m.kept recorded lines into Seens, so a whole match can be compared with a
// single ==.
std::vector<Seen> seen(const Match &m)
{
    std::vector<Seen> out;
    for (std::uint32_t i = 0; i < m.kept; ++i)
        out.push_back({m.lines[i].line, m.lines[i].came, m.lines[i].newline, std::string(m.lines[i].got())});
    return out;
}

} // namespace

TEST(Compare, OutputIsHeldToItsContractHoweverItArrives)
{
    const Tolerance exact{};
    // Loose enough that 3.1416 matches 3.14159 and 1.00001e10 matches 1e10, but not so loose that
    // 3.15 matches 3.14159.
    const Tolerance loose{0.001, 0.0001};
    const std::vector<Case> cases = {
        {"the same", "1\n2\n", "1\n2\n", exact, {}},
        {"nothing expected, nothing came", "", "", exact, {}},
        {"a line that differs", "1\n2\n3\n", "1\n5\n3\n", exact, {{1, true, true, "5"}}},
        {"the last newline missing", "4\n", "4", exact, {{0, true, false, "4"}}},
        {"a newline where none is expected", "4", "4\n", exact, {{0, true, true, "4"}}},
        {"a line that never came", "1\n2\n", "1\n", exact, {{1, false, false, ""}}},
        {"a line more", "1\n", "1\n2\n", exact, {{1, true, true, "2"}}},
        {"output where none is expected", "", "x\n", exact, {{0, true, true, "x"}}},
        {"a longer line", "ab\n", "abc\n", exact, {{0, true, true, "abc"}}},
        {"a prefix of the line", "abc\n", "ab\n", exact, {{0, true, true, "ab"}}},
        {"CR is a byte like any other", "1\n", "1\r\n", exact, {{0, true, true, "1\r"}}},
        {"numbers within the tolerance", "3.14159 pi\n1e10\n", "3.1416  pi\n1.00001e10\n", loose, {}},
        {"a number beyond it", "3.14159\n", "3.15\n", loose, {{0, true, true, "3.15"}}},
        {"words are held exactly", "pi 3.14159\n", "pie 3.14159\n", loose, {{0, true, true, "pie 3.14159"}}},
        {"a field more", "1 2\n", "1 2 3\n", loose, {{0, true, true, "1 2 3"}}},
        {"hexadecimal is not a number", "16\n", "0x10\n", loose, {{0, true, true, "0x10"}}},
        {"nor is nan", "nan\n", "-nan\n", loose, {{0, true, true, "-nan"}}},
        {"white space apart, the same fields", "1 2\n", " 1\t2 \n", loose, {}},
        {"infinity", "inf\n", "1e400\n", loose, {{0, true, true, "1e400"}}},
        {"the newline still counts", "1.0\n", "1.0001", loose, {{0, true, false, "1.0001"}}},
    };
    for (const Case &c : cases)
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.got.size() + 1}) {
            Matcher m(c.expected, c.tolerance);
            // substr stops at the end of the string, so the last piece may be shorter than the
            // others.
            for (std::size_t at = 0; at < c.got.size(); at += piece)
                m.feed(std::string_view(c.got).substr(at, piece));
            const Match &got = m.finish();
            EXPECT_EQ(got.same, c.differing.empty()) << c.what << ", in pieces of " << piece;
            EXPECT_EQ(seen(got), c.differing) << c.what << ", in pieces of " << piece;
            // Every fed byte is counted, however the output was cut.
            EXPECT_EQ(got.bytes, c.got.size()) << c.what;
        }
}

TEST(Compare, WhatIsKeptOfALongDifferenceIsBounded)
{
    // A line of a megabyte, and nine lines that differ: the first few,
    // each cut short, and the count of all.
    std::string want = "b\n";
    // A first line of 2^20 bytes of 'a', against an expected "b".
    std::string got(std::size_t{1} << 20, 'a');
    got += "\n";
    for (int i = 0; i < 9; ++i) {
        want += "1\n";
        got += "2\n";
    }
    Matcher m(want, Tolerance{0.5, 0});
    m.feed(got);
    const Match &r = m.finish();
    EXPECT_FALSE(r.same);
    // The long line plus the nine lines of 2 against 1: every differing line is counted, even the
    // ones that are not kept.
    EXPECT_EQ(r.differing, 10U);
    // Only lines_kept of them are recorded, and the first is cut to line_kept bytes with longer
    // set.
    EXPECT_EQ(r.kept, lines_kept);
    EXPECT_TRUE(r.lines[0].longer);
    EXPECT_EQ(r.lines[0].got(), std::string(line_kept, 'a'));
    EXPECT_EQ(r.lines[4].line, 4U);
}

TEST(Compare, AContractReadsAsItsFileHoldsIt)
{
    struct Text {
        std::string file;
        std::string reference; // empty: refused
    };
    // CRLF reads as LF, a lone CR stays, and a missing final newline stays missing; exit 255 is
    // accepted, while 256 and -1 are refused.
    const std::vector<Text> texts = {
        {"1\r\n2\r\nexit 3\r\n", "1\n2\nexit 3\n"},
        {"1\nexit 255\n", "1\nexit 255\n"},
        {"no newline at the end", "no newline at the end"},
        {"a lone \r stays\n", "a lone \r stays\n"},
        {"1\nexit 256\n", ""},
        {"exit -1\n", ""},
    };
    for (const Text &t : texts) {
        std::string reference;
        const Status s = contract_text(t.file, reference);
        // A Status that holds a value is an error, so a file is accepted exactly when its case
        // gives a reference to compare.
        EXPECT_EQ(!s.has_value(), !t.reference.empty()) << t.file;
        if (!s) {
            EXPECT_EQ(reference, t.reference) << t.file;
        }
    }
}
