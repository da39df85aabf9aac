#include "cell.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

void add_run(Cell &c, std::size_t run, Verdict &&v, std::optional<Figures> figures)
{
    // Times kept to the microsecond the reports carry, so that whoever reads
    // them has the samples that were compared.
    if (figures)
        for (const MetricInfo &i : metric_table())
            if (i.unit == Unit::time && figures->has(i.metric))
                (*figures)[i.metric] = std::round((*figures)[i.metric] * 1e6) / 1e6;
    // With more jobs than cells, a cell's runs may end out of turn.
    auto at = c.runs.end();
    while (at != c.runs.begin() && (at - 1)->run > run)
        --at;
    c.runs.insert(at, {run, v.fault, figures});
    c.timed_out = c.timed_out || v.fault == Fault::timeout;
    if (v.fault == Fault::none)
        return;
    if (v.fault == Fault::unmeasured) {
        if (c.unmeasured_runs++ == 0)
            c.unmeasured_verdict = std::move(v);
        return;
    }
    if (c.failures++ == 0 || run < c.first_failure) {
        c.first_failure = run;
        c.failure = std::move(v);
    }
}

bool counted_whole(const Cell &c)
{
    return c.whole_process && c.estimate && c.estimate->has(Metric::instructions);
}

namespace {

// A program waited when its fastest run took more than 1.1 times its CPU
// time and 1 ms besides (starting and reaping a process takes time that is
// no one's CPU time); told only of a program that computes for 5 ms or
// more, as the start-up of a short one is mostly that time, and that gave
// up the processor on its own no more than starting and ending take (a
// program that sleeps or waits for a child does so at every wait, and its
// wall time is its own).
constexpr double waiting_ratio = 1.1;
constexpr double waiting_slack = 0.001;
constexpr double computes_from = 0.005;
constexpr long own_waits = 3;

double waited(const Cell &c)
{
    const Sample *fastest = nullptr;
    for (const Sample &s : c.runs)
        if (s.figures && s.figures->has(Metric::wall_time) && s.figures->has(Metric::exec_time) &&
            (!fastest || (*s.figures)[Metric::wall_time] < (*fastest->figures)[Metric::wall_time]))
            fastest = &s;
    if (!fastest)
        return 0;
    const Figures &f = *fastest->figures;
    const double cpu = f[Metric::exec_time] + (f.has(Metric::sys_time) ? f[Metric::sys_time] : 0);
    const double wall = f[Metric::wall_time];
    const bool computes = cpu >= computes_from && f.voluntary_switches <= own_waits;
    return computes && wall > waiting_ratio * cpu + waiting_slack ? wall / cpu : 0;
}

} // namespace

void conclude(Cell &c, bool expected_to_fail)
{
    const std::size_t ran = c.runs.size();
    const std::size_t judged = ran - c.unmeasured_runs;
    if (c.failures == 0 && c.unmeasured_runs > 0) {
        c.verdict = c.unmeasured_verdict;
        if (judged > 0)
            c.verdict.text += " (" + std::to_string(c.unmeasured_runs) + " of " + std::to_string(ran) + " runs)";
    } else if (c.failures == 0) {
        c.verdict = ran > 0 ? Verdict{Fault::none, "passed", {}} : Verdict{Fault::not_run, "not run", {}};
    } else if (c.failures < judged) {
        c.verdict = c.failure;
        c.verdict.fault = Fault::flaky;
        c.verdict.text = "flaky: failed " + std::to_string(c.failures) + " of " + std::to_string(judged) +
                         " runs; run " + std::to_string(c.first_failure + 1) + ": " + c.failure.text;
    } else {
        c.verdict = c.failure;
    }
    if (c.left_out > 0 && c.verdict.fault != Fault::none)
        c.verdict.text += " (not run in " + std::to_string(c.left_out) + " later round" +
                          (c.left_out == 1 ? "" : "s") + ")";
    if (expected_to_fail && kind(c.verdict.fault).count == Count::failed) {
        c.verdict.fault = Fault::expected_failure;
        c.verdict.text = "expected failure: " + c.verdict.text;
    } else if (expected_to_fail && c.verdict.fault == Fault::none) {
        c.verdict = {Fault::unexpected_pass, "unexpectedly passed", {}};
    }

    const bool measured = std::any_of(c.runs.begin(), c.runs.end(), [](const Sample &r) { return r.figures.has_value(); });
    if (!measured && std::none_of(c.of_file.value.begin(), c.of_file.value.end(), [](double v) { return !std::isnan(v); }))
        return;
    Figures estimates;
    for (const MetricInfo &i : metric_table()) {
        std::vector<double> v = samples(c, i.metric);
        if (v.empty())
            continue;
        std::sort(v.begin(), v.end());
        const double mid = quantile(v, 0.5);
        c.varies[static_cast<std::size_t>(i.metric)] = !i.noisy && v.front() != v.back();
        estimates[i.metric] = estimate(v, i.estimator);
        c.spread[static_cast<std::size_t>(i.metric)] = mid > 0 ? (quantile(v, 0.75) - quantile(v, 0.25)) / mid : 0;
    }
    // Memory and counts are whole numbers, and so are their estimates.
    for (const MetricInfo &i : metric_table())
        if (i.unit != Unit::time && estimates.has(i.metric))
            estimates[i.metric] = std::round(estimates[i.metric]);
    c.estimate = estimates;
    c.waited = waited(c);
}

std::vector<double> samples(const Cell &c, Metric m)
{
    std::vector<double> v;
    if (metric_info(m).source == Source::file) {
        if (c.of_file.has(m))
            v.push_back(c.of_file[m]);
        return v;
    }
    for (const Sample &s : c.runs)
        if (s.figures && s.figures->has(m))
            v.push_back((*s.figures)[m]);
    return v;
}

Comparison compare_cells(const Cell &reference, Cell &other, Metric m, double interval_level, const MinEffect &effect,
                         bool tested)
{
    const MetricInfo &i = metric_info(m);
    if (i.compared == Compared::tested)
        return compare(samples(reference, m), samples(other, m), i.estimator, interval_level, tested);
    Comparison c = compare_exact(samples(reference, m), samples(other, m), i.estimator, effect);
    if (i.functions && (c.verdict == Difference::higher || c.verdict == Difference::lower))
        other.differing = most_differing(reference.functions, other.functions);
    return c;
}

std::vector<FunctionCounts> most_differing(const std::map<std::string, double> &reference,
                                           const std::map<std::string, double> &other, std::size_t most)
{
    std::vector<FunctionCounts> all;
    for (const auto &[name, count] : other) {
        const auto r = reference.find(name);
        all.push_back({name, count, r == reference.end() ? 0 : r->second});
    }
    for (const auto &[name, count] : reference)
        if (other.find(name) == other.end())
            all.push_back({name, 0, count});
    std::erase_if(all, [](const FunctionCounts &f) { return f.count == f.reference_count; });
    std::stable_sort(all.begin(), all.end(), [](const FunctionCounts &a, const FunctionCounts &b) {
        return std::fabs(a.count - a.reference_count) > std::fabs(b.count - b.reference_count);
    });
    if (all.size() > most)
        all.resize(most);
    return all;
}
