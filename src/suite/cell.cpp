/*
 * Maps each Metric to its figure, names, estimator and default least effect, and gathers a
 * program's runs into its cell. add_run files each finished run in run order and keeps the
 * earliest failing run's verdict. conclude then sets the cell's verdict and, once any run was
 * measured, its per-metric median, estimate and spread from the samples add_run stored.
 * compare_cells fills the other cell's comparisons from both cells' samples, each by its metric's
 * estimator.
 */
#include "cell.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

double value(const Figures &f, Metric m)
{
    switch (m) {
    case Metric::wall_time: return f.wall;
    case Metric::exec_time: return f.user;
    case Metric::peak_rss_kib: return static_cast<double>(f.peak_kib);
    }
    return 0;
}

const char *metric_key(Metric m)
{
    switch (m) {
    case Metric::wall_time: return "wall_time";
    case Metric::exec_time: return "exec_time";
    case Metric::peak_rss_kib: return "peak_rss_kib";
    }
    return "";
}

const char *metric_words(Metric m)
{
    switch (m) {
    case Metric::wall_time: return "wall time";
    case Metric::exec_time: return "CPU time";
    case Metric::peak_rss_kib: return "peak memory";
    }
    return "";
}

Estimator estimator(Metric m)
{
    switch (m) {
    case Metric::wall_time: return Estimator::minimum;
    case Metric::exec_time: return Estimator::mean;
    case Metric::peak_rss_kib: return Estimator::median;
    }
    return Estimator::median;
}

const char *estimator_words(Metric m)
{
    switch (estimator(m)) {
    case Estimator::minimum: return "minimum";
    case Estimator::mean: return "mean";
    case Estimator::median: return "median";
    }
    return "";
}

MinEffect default_min_effect(Metric m)
{
    switch (m) {
    case Metric::wall_time: return {0.05, 0.00015};
    case Metric::exec_time: return {0.10, 0.002};
    case Metric::peak_rss_kib: return {0.10, 256};
    }
    return {};
}

void add_run(Cell &c, std::size_t run, Verdict &&v, std::optional<Figures> figures)
{
    // Kept to the microsecond the reports carry, so that whoever reads them
    // has the samples that were compared.
    if (figures)
        for (double *t : {&figures->wall, &figures->user, &figures->sys})
            *t = std::round(*t * 1e6) / 1e6;
    // With more jobs than cells, a cell's runs may end out of turn.
    auto at = c.runs.end();
    // Walks back past runs numbered higher, so the vector stays ordered without sorting: holding
    // runs 0, 2, 3, a late run 1 is inserted after 0.
    while (at != c.runs.begin() && (at - 1)->run > run)
        --at;
    c.runs.insert(at, {run, v.fault, figures});
    if (v.fault == Fault::none)
        return;
    // The count rises on every failure, but the kept verdict is replaced only by the first failure
    // or by a lower-numbered run that ended later.
    if (c.failures++ == 0 || run < c.first_failure) {
        c.first_failure = run;
        c.failure = std::move(v);
    }
}

void conclude(Cell &c)
{
    const std::size_t ran = c.runs.size();
    if (c.failures == 0) {
        c.verdict = ran > 0 ? Verdict{Fault::none, "passed", {}} : Verdict{Fault::not_run, "not run", {}};
    } else if (c.failures < ran) {
        c.verdict = c.failure;
        c.verdict.fault = Fault::flaky;
        c.verdict.text = "flaky: failed " + std::to_string(c.failures) + " of " + std::to_string(ran) +
                         " runs; run " + std::to_string(c.first_failure + 1) + ": " + c.failure.text;
    } else {
        c.verdict = c.failure;
    }

    // With no measured run, median and estimate stay unset.
    if (std::none_of(c.runs.begin(), c.runs.end(), [](const Sample &r) { return r.figures.has_value(); }))
        return;
    std::vector<double> sys;
    for (const Sample &r : c.runs)
        if (r.figures)
            sys.push_back(r.figures->sys);
    // Indexed by Metric's value, so Figures is built from slots 0, 1 and 2 as wall, user and peak.
    std::array<double, metrics.size()> mid{};
    std::array<double, metrics.size()> est{};
    for (Metric m : metrics) {
        std::vector<double> v = samples(c, m);
        std::sort(v.begin(), v.end());
        const auto i = static_cast<std::size_t>(m);
        mid[i] = quantile(v, 0.5);
        est[i] = ::estimate(v, estimator(m));
        // With quartiles 0.9 and 1.1 and median 1.0, the spread is 0.2. A zero median gives 0
        // instead of dividing by zero.
        c.spread[i] = mid[i] > 0 ? (quantile(v, 0.75) - quantile(v, 0.25)) / mid[i] : 0;
    }
    // System time is not a Metric, so its summaries come from its own samples, and its estimate
    // uses CPU time's estimator. Peak memory is rounded to whole KiB.
    c.median = Figures{mid[0], mid[1], median(sys), std::lround(mid[2])};
    c.estimate = Figures{est[0], est[1], ::estimate(sys, estimator(Metric::exec_time)), std::lround(est[2])};
}

std::vector<double> samples(const Cell &c, Metric m)
{
    std::vector<double> v;
    for (const Sample &s : c.runs)
        if (s.figures)
            v.push_back(value(*s.figures, m));
    return v;
}

void compare_cells(const Cell &reference, Cell &other, double interval_level)
{
    for (Metric m : metrics)
        other.compared[static_cast<std::size_t>(m)] =
            compare(samples(reference, m), samples(other, m), estimator(m), interval_level);
}
