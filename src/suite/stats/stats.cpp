/*
 * Turns repeated runs into estimates and comparisons into verdicts. estimate sorts a copy and
 * takes its minimum, mean or median, the median through quantile's interpolation. compare fills
 * both estimates and their ratio, and only with enough runs on each side adds the permutation
 * p-value and the bootstrap interval. decide must then run once over the whole family: it applies
 * holm to every p-value together and sets each verdict from the rejections, the intervals and the
 * minimum effects. compare_exact sets its verdict at once from the ratio alone, with no test.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

double quantile(std::span<const double> sorted, double q)
{
    // Without this, size() - 1 would wrap round on an empty span.
    if (sorted.empty())
        return 0;
    // With 4 values and q = 0.5, at = 1.5, so the result lies halfway between sorted[1] and
    // sorted[2]; with 5 values it is sorted[2] exactly.
    double at = q * static_cast<double>(sorted.size() - 1);
    auto below = static_cast<std::size_t>(std::floor(at));
    // At q = 1, below is already the last index, so above is clamped to it and f is 0.
    std::size_t above = std::min(below + 1, sorted.size() - 1);
    double f = at - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * f;
}

// Taken by value, so the sort leaves the caller's values in their order.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return quantile(values, 0.5);
}

double estimate(std::span<const double> values, Estimator e)
{
    if (values.empty())
        return 0;
    // Sorted so that front() is the minimum and quantile gets the order it needs.
    std::vector<double> v(values.begin(), values.end());
    std::sort(v.begin(), v.end());
    switch (e) {
    case Estimator::minimum: return v.front();
    case Estimator::mean: return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    case Estimator::median: return quantile(v, 0.5);
    }
    return 0;
}

std::vector<bool> holm(const std::vector<double> &p, double alpha)
{
    std::vector<std::size_t> order(p.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so equal p-values keep their input order.
    std::stable_sort(order.begin(), order.end(), [&p](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<bool> rejected(p.size(), false);
    const std::size_t m = p.size();
    for (std::size_t k = 0; k < m; ++k) {
        // The k-th smallest p faces alpha over the number still left. With p = {0.01, 0.04, 0.03}
        // and alpha 0.05: 0.01 ≤ 0.0167 is rejected, 0.03 > 0.025 stops the loop, and only index 0
        // is rejected.
        if (p[order[k]] > alpha / static_cast<double>(m - k))
            break;
        rejected[order[k]] = true;
    }
    return rejected;
}

double interval_level(std::size_t family, double a)
{
    // A family of 0 counts as 1. With 4 comparisons and 0.05 the level is 0.9875.
    return 1 - a / static_cast<double>(std::max<std::size_t>(family, 1));
}

Comparison compare(std::span<const double> reference, std::span<const double> other, Estimator e, double level,
                   bool tested)
{
    Comparison c;
    c.reference_runs = reference.size();
    c.runs = other.size();
    c.reference_estimate = estimate(reference, e);
    c.estimate = estimate(other, e);
    // Where the reference estimate is 0 or below, ratio stays empty, and decide then judges by the
    // difference alone.
    if (c.reference_estimate > 0)
        c.ratio = c.estimate / c.reference_estimate;
    // Such a comparison keeps no p and no interval, so decide can only leave it undecided.
    if (!tested || reference.size() < fewest_runs || other.size() < fewest_runs)
        return c;
    c.p = permutation_p(reference, other, e);
    // The interval may be absent, and then ci_low and ci_high stay empty.
    if (auto ci = ratio_interval(reference, other, e, level)) {
        c.ci_low = ci->first;
        c.ci_high = ci->second;
    }
    return c;
}

Comparison compare_exact(std::span<const double> reference, std::span<const double> other, Estimator e,
                         const MinEffect &m)
{
    Comparison c;
    c.exact = true;
    c.reference_runs = reference.size();
    c.runs = other.size();
    if (reference.empty() || other.empty()) {
        c.verdict = Difference::not_compared;
        c.why = reference.empty() ? "no figure in the reference" : "no figure";
        return c;
    }
    c.reference_estimate = estimate(reference, e);
    c.estimate = estimate(other, e);
    const double d = c.estimate - c.reference_estimate;
    if (c.reference_estimate > 0) {
        c.ratio = c.estimate / c.reference_estimate;
        // With relative 0.05, absolute 2 and a reference of 10, the effect is 0.2: a ratio above
        // 1.2 is higher, below 1/1.2 ≈ 0.833 lower.
        c.effect = std::max(m.relative, m.absolute / c.reference_estimate);
        const double up = 1 + c.effect;
        c.verdict = *c.ratio > up ? Difference::higher : *c.ratio < 1 / up ? Difference::lower : Difference::same;
    } else {
        // With absolute 0, any nonzero difference counts.
        c.verdict = std::fabs(d) > m.absolute ? (d > 0 ? Difference::higher : Difference::lower) : Difference::same;
    }
    return c;
}

// effects is read by the same index as family, so it needs at least as many entries.
void decide(const std::vector<Comparison *> &family, const std::vector<MinEffect> &effects, double a)
{
    std::vector<double> p;
    p.reserve(family.size());
    // A comparison without a test counts as p = 1: it is never rejected, but it still adds to m
    // and so makes the others' thresholds stricter.
    for (const Comparison *c : family)
        p.push_back(c->p.value_or(1));
    const std::vector<bool> rejected = holm(p, a);
    for (std::size_t i = 0; i < family.size(); ++i) {
        Comparison &c = *family[i];
        const MinEffect &m = effects[i];
        if (!c.ratio) {
            // Against an estimate of nothing: by the difference alone.
            const double d = c.estimate - c.reference_estimate;
            c.verdict = rejected[i] && std::fabs(d) > m.absolute ? (d > 0 ? Difference::higher : Difference::lower)
                        : c.p && c.estimate <= m.absolute && *c.p >= a    ? Difference::same
                                                                          : Difference::undecided;
            continue;
        }
        // The minimum effect as a ratio: the larger of its two forms.
        const double t = std::max(m.relative, m.absolute / c.reference_estimate);
        c.effect = t;
        const double up = 1 + t;
        // Taking the inverse of up makes the band symmetric in ratio terms: with t = 0.05, up is
        // 1.05 and down ≈ 0.952.
        const double down = 1 / (1 + t);
        const bool interval = c.ci_low && c.ci_high;
        // Higher is checked first. An interval of [0.97, 1.03] gives same; [1.02, 1.10] without a
        // rejection gives undecided.
        if ((interval && *c.ci_low > up) || (rejected[i] && *c.ratio > up))
            c.verdict = Difference::higher;
        else if ((interval && *c.ci_high < down) || (rejected[i] && *c.ratio < down))
            c.verdict = Difference::lower;
        else if (interval && *c.ci_low >= down && *c.ci_high <= up)
            c.verdict = Difference::same;
        else
            c.verdict = Difference::undecided;
    }
}
