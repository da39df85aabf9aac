#include "judge.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "escape.h"
#include "plan.h"

namespace {

// Lines with their newline, if they have one.
std::vector<std::string_view> lines(std::string_view s)
{
    std::vector<std::string_view> v;
    while (!s.empty()) {
        size_t nl = s.find('\n');
        size_t len = nl == std::string_view::npos ? s.size() : nl + 1;
        v.push_back(s.substr(0, len));
        s.remove_prefix(len);
    }
    return v;
}

std::string show_line(const std::vector<std::string_view> &v, size_t i)
{
    if (i >= v.size())
        return "nothing";
    std::string_view line = v[i];
    if (line.ends_with('\n'))
        return quote(line.substr(0, line.size() - 1));
    return quote(line) + " (no newline at end)";
}

// The lines that differ, at most a few of them.
std::vector<std::string> diff(std::string_view want, std::string_view got)
{
    constexpr size_t most = 5;
    std::vector<std::string_view> w = lines(want);
    std::vector<std::string_view> g = lines(got);
    std::vector<std::string> d;
    size_t differing = 0;
    for (size_t i = 0; i < std::max(w.size(), g.size()); ++i) {
        if (i < w.size() && i < g.size() && w[i] == g[i])
            continue;
        if (++differing <= most)
            d.push_back("line " + std::to_string(i + 1) + ": expected " + show_line(w, i) + ", got " + show_line(g, i));
    }
    if (differing > most)
        d.push_back("and " + std::to_string(differing - most) + " more differing lines");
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
    if (!crashed && r.out != e.out) {
        faults.emplace_back(Fault::wrong_output, "wrong output");
        v.details = diff(e.out, r.out);
        if (r.out_cut)
            v.details.emplace_back("(standard output cut at " + std::to_string(capture_limit) + " bytes)");
    }
    if (!crashed && e.status && r.code != *e.status)
        faults.emplace_back(Fault::wrong_status, "wrong exit status: expected " + std::to_string(*e.status) +
                                                     ", got " + std::to_string(r.code));
    if (!crashed && !r.err.empty()) {
        std::vector<std::string_view> err = lines(r.err);
        faults.emplace_back(Fault::standard_error,
                            "wrote to standard error: " + show_line(err, 0) + (err.size() > 1 ? " ..." : ""));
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
