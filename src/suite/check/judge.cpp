#include "judge.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "escape.h"
#include "plan.h"

namespace {

// Line i of the text, with its newline if it has one; none past its end.
std::optional<std::string_view> line_of(std::string_view text, size_t i)
{
    for (; i > 0 && !text.empty(); --i) {
        const size_t nl = text.find('\n');
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    if (text.empty())
        return std::nullopt;
    const size_t nl = text.find('\n');
    return text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
}

// Line i of a text as a verdict shows it: quoted, "nothing" where there is
// none.
std::string show_expected(std::string_view want, size_t i)
{
    const std::optional<std::string_view> line = line_of(want, i);
    if (!line)
        return "nothing";
    if (line->ends_with('\n'))
        return quote(line->substr(0, line->size() - 1));
    return quote(*line) + " (no newline at end)";
}

std::string show_got(const DifferingLine &d)
{
    if (!d.came)
        return "nothing";
    // What is kept of a longer line shows as cut, as quote shows it.
    std::string shown = quote(d.got());
    if (d.longer && !shown.ends_with("...\""))
        shown.insert(shown.size() - 1, "...");
    return d.newline ? shown : shown + " (no newline at end)";
}

// The lines that differ, at most a few of them, and how many more.
std::vector<std::string> diff(const Match &m, std::string_view want)
{
    std::vector<std::string> d;
    for (size_t i = 0; i < m.kept; ++i) {
        const DifferingLine &l = m.lines[i];
        d.push_back("line " + std::to_string(l.line + 1) + ": expected " + show_expected(want, l.line) + ", got " +
                    show_got(l));
    }
    if (m.differing > m.kept)
        d.push_back("and " + std::to_string(m.differing - m.kept) + " more differing lines");
    return d;
}

std::string why(int code)
{
    return code == 0 ? "not a regular file" : std::strerror(code);
}

} // namespace

std::string quote(std::string_view s)
{
    constexpr size_t most = 60;
    std::string q = "\"";
    for (size_t i = 0; i < s.size() && i < most; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c == '\t') {
            q += "\\t";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            q += hex;
        } else {
            q += static_cast<char>(c);
        }
    }
    if (s.size() > most)
        q += "...";
    return q + "\"";
}

namespace {

Verdict fault(Fault f, std::string text)
{
    return {f, std::move(text), {}};
}

// The verdict on a run that did not end by itself: it never started, was
// cut short, or took its keeper with it.  None when it ended by itself.
std::optional<Verdict> cut_short(const Launch &launch, double limit, const Run &r)
{
    const std::string timed_out = "timed out after " + limit_text(limit);
    // A runner such as valgrind takes many times a program's own time, and
    // the limit holds for both.
    Verdict late{Fault::timeout, timed_out, {}};
    if (!launch.runner->empty())
        late.details.push_back("under the runner, the limit of " + limit_text(limit) +
                               " counts the runner's time too; --timeout SECONDS raises it");
    switch (r.end) {
    case Run::End::missing:
        return fault(Fault::missing, "missing: " + text_quoted(launch.path) + (r.code == ENOENT ? "" : " (" + why(r.code) + ")"));
    case Run::End::not_executable:
        if (!r.interpreter.empty())
            return fault(Fault::not_executable, "cannot start: interpreter " + text_escaped(r.interpreter) + " not found");
        return fault(Fault::not_executable, "not executable: " + text_quoted(launch.path) + " (" + why(r.code) + ")");
    case Run::End::runner_failed:
        return fault(Fault::not_executable,
                     "could not start the runner '" + launch.runner->front() + "' (" + why(r.code) + ")");
    case Run::End::keeper_lost:
        if (r.code < 0)
            return late;
        if (r.code == 0)
            return fault(Fault::keeper, "stopped the process that ran it");
        return fault(Fault::keeper, "ended the process that ran it (killed by signal " + std::to_string(r.code) + " (" +
                                        strsignal(r.code) + "))");
    case Run::End::unprepared: return fault(Fault::unmeasured, "not measured: " + launch.unprepared);
    case Run::End::no_input:
        return fault(Fault::unmeasured,
                     "not measured: cannot open its input " + text_quoted(launch.input) + " (" + why(r.code) + ")");
    case Run::End::failed:
    case Run::End::stopped: return fault(Fault::not_run, "not run");
    case Run::End::timed_out: return late;
    case Run::End::signalled:
    case Run::End::exited: break;
    }
    return std::nullopt;
}

std::string left_text(const Run &r)
{
    std::string t = "left " + std::to_string(r.left_running) + " process" + (r.left_running == 1 ? "" : "es") + " running";
    if (r.unendable == 0)
        return t;
    if (r.unendable == r.left_running)
        return t + " that could not be ended";
    return t + ", " + std::to_string(r.unendable) + " of them could not be ended";
}

} // namespace

Verdict judge(const Contract &c, const Launch &launch, double limit, const Run &r)
{
    if (std::optional<Verdict> v = cut_short(launch, limit, r))
        return *v;
    // A crash says enough on its own about the output and status.
    Verdict v;
    std::vector<std::pair<Fault, std::string>> faults;
    const bool crashed = r.end == Run::End::signalled;
    if (crashed)
        faults.emplace_back(Fault::signal, "killed by signal " + std::to_string(r.code) + " (" + strsignal(r.code) + ")");
    Expected e = expected(c);
    // Compared as it came, or, where the run kept it, now.
    Match m = r.matched ? r.match : Match{};
    if (!r.matched) {
        Matcher matcher(e.out, c.tolerance);
        matcher.feed(r.out);
        m = matcher.finish();
    }
    if (!crashed && !m.same) {
        faults.emplace_back(Fault::wrong_output, "wrong output");
        v.details = diff(m, e.out);
        if (r.out_cut)
            v.details.emplace_back("(standard output cut at " + std::to_string(capture_limit) + " bytes)");
    }
    if (!crashed && e.status && r.code != *e.status)
        faults.emplace_back(Fault::wrong_status, "wrong exit status: expected " + std::to_string(*e.status) +
                                                     ", got " + std::to_string(r.code));
    if (!crashed && !r.err.empty()) {
        const std::optional<std::string_view> more = line_of(r.err, 1);
        faults.emplace_back(Fault::standard_error,
                            "wrote to standard error: " + show_expected(r.err, 0) + (more ? " ..." : ""));
    }
    if (r.left_running > 0)
        faults.emplace_back(Fault::left_running, left_text(r));
    if (faults.empty()) {
        v.text = "passed";
        return v;
    }
    v.fault = faults[0].first;
    v.text = faults[0].second;
    for (size_t i = 1; i < faults.size(); ++i)
        v.text += "; " + faults[i].second;
    return v;
}
