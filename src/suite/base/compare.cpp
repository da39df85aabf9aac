/*
 * Holds output to expected text as it arrives in pieces of any size. The constructor indexes where
 * each expected line starts; feed cuts the output at newlines, keeping per line whether its bytes
 * so far are a prefix of the expected line, its first bytes for a report, and the whole line where
 * a tolerance applies. end_line judges each finished line and differ records it; finish ends a
 * last line that has no newline and counts expected lines that never came.
 */
#include "compare.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A line longer than this is compared byte for byte only: no report could
// show it, and no line of numbers is so long.
constexpr std::size_t whole_most = std::size_t{1} << 20;

bool blank(char c)
{
    // A newline is not white space here, since lines reach lines_match without theirs.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next field of the line, its white space before it passed over.
std::string_view next_field(std::string_view &line)
{
    std::size_t at = 0;
    while (at < line.size() && blank(line[at]))
        ++at;
    std::size_t end = at;
    while (end < line.size() && !blank(line[end]))
        ++end;
    const std::string_view field = line.substr(at, end - at);
    // Drops the field and the white space before it; an empty field means the line is used up, so
    // "  1.5 x" yields "1.5" and leaves " x".
    line.remove_prefix(end);
    return field;
}

// A field that reads as a decimal number, sign, digits, point and exponent,
// all of it; not "inf", "nan" or hexadecimal.
bool number(std::string_view field, double &value)
{
    const char *first = field.data();
    const char *last = first + field.size();
    if (first != last && (*first == '+' || *first == '-'))
        ++first;
    if (first == last || (std::isdigit(static_cast<unsigned char>(*first)) == 0 && *first != '.'))
        return false;
    // std::from_chars takes no leading '+', so it is skipped. The check above turns away "inf" and
    // "nan", and a hexadecimal form stops parsing at 'x'.
    const char *from = field.data() + (field.starts_with('+') ? 1 : 0);
    const auto [end, error] = std::from_chars(from, last, value, std::chars_format::general);
    // The whole field must be read and the value finite, so "1e999" and "1.5abc" are not numbers.
    return error == std::errc() && end == last && std::isfinite(value);
}

} // namespace

std::string Tolerance::text() const
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "absolute %.17g, relative %.17g", absolute, relative);
    return buf;
}

bool lines_match(std::string_view expected, std::string_view got, const Tolerance &t)
{
    for (;;) {
        const std::string_view e = next_field(expected);
        const std::string_view g = next_field(got);
        // The lines match only where both run out of fields at once; an extra field on either side
        // fails.
        if (e.empty() || g.empty())
            return e.empty() && g.empty();
        if (e == g)
            continue;
        double a = 0;
        double b = 0;
        if (!number(e, a) || !number(g, b))
            return false;
        const double d = std::fabs(a - b);
        // With relative 0.01 and absolute 0, 100 against 100.5 gives d = 0.5 ≤ 0.01 × 100.5 and
        // passes.
        if (!(d <= t.absolute || d <= t.relative * std::max(std::fabs(a), std::fabs(b))))
            return false;
    }
}

Matcher::Matcher(std::string_view expected, Tolerance tolerance) : expected_(expected), tolerance_(tolerance)
{
    // "a\nb" gives starts {0, 2, 3} and "a\nb\n" gives {0, 2, 4}: two lines each, with no empty
    // line after a final newline.
    starts_.push_back(0);
    for (std::size_t at = expected.find('\n'); at != std::string_view::npos; at = expected.find('\n', at + 1))
        starts_.push_back(at + 1);
    if (starts_.back() != expected.size())
        starts_.push_back(expected.size());
}

void Matcher::feed(std::string_view output)
{
    const std::size_t lines = starts_.size() - 1;
    while (!output.empty()) {
        const std::size_t nl = output.find('\n');
        const std::string_view piece = output.substr(0, nl == std::string_view::npos ? output.size() : nl + 1);
        const std::string_view text = piece.substr(0, nl == std::string_view::npos ? piece.size() : nl);
        match_.bytes += piece.size();
        // One byte more than a report shows is kept, so that differ can tell the line was longer.
        if (start_.size() < line_kept + 1)
            start_.append(text.substr(0, line_kept + 1 - start_.size()));
        if (exact_) {
            const std::size_t length = line_ < lines ? starts_[line_ + 1] - starts_[line_] : 0;
            // Past the last expected line, or once a byte differs, the line is no longer exact for
            // the rest of it.
            exact_ = line_ < lines && at_ + piece.size() <= length &&
                     std::memcmp(expected_.data() + starts_[line_] + at_, piece.data(), piece.size()) == 0;
        }
        if (tolerance_.any() && !whole_cut_) {
            // Once a line passes whole_most, it can only match byte for byte.
            whole_cut_ = whole_.size() + text.size() > whole_most;
            if (!whole_cut_)
                whole_.append(text);
        }
        at_ += piece.size();
        output.remove_prefix(piece.size());
        if (nl != std::string_view::npos)
            end_line(true);
    }
}

void Matcher::end_line(bool newline)
{
    const std::size_t lines = starts_.size() - 1;
    bool same = false;
    if (line_ < lines) {
        const std::string_view want = expected_.substr(starts_[line_], starts_[line_ + 1] - starts_[line_]);
        // The lengths must agree too, so a missing or extra newline makes the line differ.
        same = exact_ && at_ == want.size();
        // Within the tolerance: the same fields, and a newline where the
        // expected line has one.
        if (!same && tolerance_.any() && !whole_cut_ && newline == want.ends_with('\n'))
            same = lines_match(want.substr(0, want.size() - (newline ? 1 : 0)), whole_, tolerance_);
    }
    if (!same)
        differ(true, newline);
    ++line_;
    at_ = 0;
    exact_ = true;
    start_.clear();
    whole_.clear();
    whole_cut_ = false;
}

void Matcher::differ(bool came, bool newline)
{
    match_.same = false;
    ++match_.differing;
    // Every differing line is counted, but only the first lines_kept are recorded.
    if (match_.kept == lines_kept)
        return;
    DifferingLine &d = match_.lines[match_.kept++];
    d.line = static_cast<std::uint32_t>(line_);
    d.came = came;
    d.newline = newline;
    d.longer = start_.size() > line_kept;
    d.size = static_cast<std::uint8_t>(std::min(start_.size(), line_kept));
    std::memcpy(d.start, start_.data(), d.size);
}

const Match &Matcher::finish()
{
    // A last line without a newline is judged with newline false.
    if (at_ > 0)
        end_line(false);
    // The expected lines that never came, each a line that differs.
    const std::size_t lines = starts_.size() - 1;
    for (; line_ < lines; ++line_) {
        start_.clear();
        // Each expected line that never came is recorded with came false and nothing kept.
        differ(false, false);
    }
    return match_;
}
