#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>

namespace {

// A small, fast generator (splitmix64), seeded by the data it resamples.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), without the bias of a plain modulo.
    std::size_t below(std::size_t n)
    {
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
        std::uint64_t v = 0;
        while ((v = next()) >= limit) {
        }
        return static_cast<std::size_t>(v % n);
    }

private:
    std::uint64_t state_;
};

std::uint64_t seed_of(std::span<const double> x, std::span<const double> y)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::span<const double> s : {x, y}) {
        for (double v : s) {
            std::uint64_t bits = 0;
            static_assert(sizeof bits == sizeof v);
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ULL;
        }
        h = (h ^ 0xff) * 1099511628211ULL;
    }
    return h;
}

// A sample's estimate as a sum, from a sorted pool of which in[i] says
// whether pool[i] is in the sample: its least value, the sum of all of it,
// or the sum of its middle one or two (the middle one twice when odd).
// Which sample each of the pool's places is in: the bits of a number where
// the pool is small enough to count every split, bytes otherwise.
struct Bits {
    std::uint64_t bits;
    bool operator[](std::size_t i) const { return ((bits >> i) & 1) != 0; }
};
using Bytes = std::vector<char>;

template <typename T, typename Split>
T sum_of(const std::vector<T> &pool, const Split &in, bool side, std::size_t n, Estimator e)
{
    T sum = 0;
    std::size_t k = 0;
    const std::size_t lo = (n - 1) / 2;
    const std::size_t hi = n / 2;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (static_cast<bool>(in[i]) != side)
            continue;
        switch (e) {
        case Estimator::minimum: return pool[i];
        case Estimator::mean: sum += pool[i]; break;
        case Estimator::median:
            if (k == lo)
                sum += pool[i];
            if (k == hi)
                return sum + pool[i];
            break;
        }
        ++k;
    }
    return sum;
}

// y's estimate less x's, times a positive number that depends on the
// samples' sizes alone: as a sum it needs no division, so that in whole
// numbers two splits with the same statistic have it to the last digit.
template <typename T, typename Split>
T statistic(const std::vector<T> &pool, const Split &in, std::size_t nx, std::size_t ny, Estimator e)
{
    const T sx = sum_of(pool, in, false, nx, e);
    const T sy = sum_of(pool, in, true, ny, e);
    return e == Estimator::mean ? sy * static_cast<T>(nx) - sx * static_cast<T>(ny) : sy - sx;
}

// The counts of splits whose statistic is at least and at most the observed
// one, over every split or over random ones.
struct Tally {
    std::uint64_t at_least = 0;
    std::uint64_t at_most = 0;
    std::uint64_t splits = 0;
};

template <typename T>
Tally tally(const std::vector<T> &pool, const Bytes &observed_split, std::size_t nx, std::size_t ny, Estimator e,
            bool exact, std::uint64_t seed)
{
    const std::size_t n = nx + ny;
    const T observed = statistic(pool, observed_split, nx, ny, e);
    // In whole numbers a tie is exact; otherwise a statistic within a hair
    // of the observed one counts as equal, as SciPy counts it.
    T gamma = 0;
    if constexpr (std::is_floating_point_v<T>)
        gamma = std::fabs(observed) * std::numeric_limits<T>::epsilon() * 100;
    Tally t;
    auto count = [&](const auto &split) {
        const T v = statistic(pool, split, nx, ny, e);
        t.at_least += v >= observed - gamma ? 1 : 0;
        t.at_most += v <= observed + gamma ? 1 : 0;
        ++t.splits;
    };
    if (exact) {
        // Every choice of ny of the n places, in the order of the bits of a
        // number with ny of them set (Gosper's hack).
        std::uint64_t mask = (std::uint64_t{1} << ny) - 1;
        const std::uint64_t end = std::uint64_t{1} << n;
        while (mask < end) {
            count(Bits{mask});
            const std::uint64_t low = mask & (~mask + 1);
            const std::uint64_t ripple = mask + low;
            mask = (((ripple ^ mask) >> 2) / low) | ripple;
        }
        return t;
    }
    Random random(seed);
    std::vector<std::size_t> places(n);
    Bytes split(n);
    for (std::size_t r = 0; r < random_splits; ++r) {
        std::iota(places.begin(), places.end(), 0);
        std::fill(split.begin(), split.end(), 0);
        for (std::size_t i = 0; i < ny; ++i) {
            std::swap(places[i], places[i + random.below(n - i)]);
            split[places[i]] = 1;
        }
        count(split);
    }
    return t;
}

// The values in millionths as whole numbers, where each is one to within a
// hair: as the reports carry times (to the microsecond) and memory (KiB).
std::optional<std::vector<std::int64_t>> whole_millionths(const std::vector<double> &values)
{
    std::vector<std::int64_t> v;
    for (double x : values) {
        const double scaled = x * 1e6;
        if (!(std::fabs(scaled) < 1e15) || std::fabs(scaled - std::round(scaled)) > 1e-3)
            return std::nullopt;
        v.push_back(std::llround(scaled));
    }
    return v;
}

// The estimate of values that may be reordered, with no copy: for the
// bootstrap's many resamples.  The median as estimate() has it.
double estimate_in_place(std::vector<double> &v, Estimator e)
{
    switch (e) {
    case Estimator::minimum: return *std::min_element(v.begin(), v.end());
    case Estimator::mean: return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    case Estimator::median: break;
    }
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2 == 1)
        return *mid;
    return (*std::max_element(v.begin(), mid) + *mid) / 2;
}

// The number of ways to choose k of n, or more than limit.
std::uint64_t choose(std::size_t n, std::size_t k, std::uint64_t limit)
{
    k = std::min(k, n - k);
    double c = 1;
    for (std::size_t i = 1; i <= k; ++i) {
        c = c * static_cast<double>(n - k + i) / static_cast<double>(i);
        if (c > static_cast<double>(limit))
            return limit + 1;
    }
    return static_cast<std::uint64_t>(std::llround(c));
}

} // namespace

double quantile(std::span<const double> sorted, double q)
{
    if (sorted.empty())
        return 0;
    double at = q * static_cast<double>(sorted.size() - 1);
    auto below = static_cast<std::size_t>(std::floor(at));
    std::size_t above = std::min(below + 1, sorted.size() - 1);
    double f = at - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * f;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return quantile(values, 0.5);
}

double estimate(std::span<const double> values, Estimator e)
{
    if (values.empty())
        return 0;
    std::vector<double> v(values.begin(), values.end());
    std::sort(v.begin(), v.end());
    switch (e) {
    case Estimator::minimum: return v.front();
    case Estimator::mean: return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    case Estimator::median: return quantile(v, 0.5);
    }
    return 0;
}

double permutation_p(std::span<const double> x, std::span<const double> y, Estimator e)
{
    const std::size_t nx = x.size();
    const std::size_t ny = y.size();
    if (nx == 0 || ny == 0)
        return 1;
    // The pool in ascending order, each value marked with its sample.
    std::vector<std::pair<double, bool>> marked;
    for (double v : x)
        marked.emplace_back(v, false);
    for (double v : y)
        marked.emplace_back(v, true);
    std::stable_sort(marked.begin(), marked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<double> pool;
    Bytes in;
    for (const auto &[v, side] : marked) {
        pool.push_back(v);
        in.push_back(side ? 1 : 0);
    }
    const std::size_t n = nx + ny;
    const bool exact = n < 64 && choose(n, ny, exact_splits) <= exact_splits;
    const std::uint64_t seed = seed_of(x, y);
    const std::optional<std::vector<std::int64_t>> whole = whole_millionths(pool);
    const Tally t = whole ? tally(*whole, in, nx, ny, e, exact, seed) : tally(pool, in, nx, ny, e, exact, seed);
    // Drawn at random, the observed split counts once more, as SciPy's
    // adjustment for random resamples has it.
    const double adjust = exact ? 0 : 1;
    const double least = std::min(static_cast<double>(t.at_least), static_cast<double>(t.at_most)) + adjust;
    return std::min(1.0, 2 * least / (static_cast<double>(t.splits) + adjust));
}

std::optional<std::pair<double, double>> ratio_interval(std::span<const double> x, std::span<const double> y,
                                                         Estimator e, double level)
{
    if (x.empty() || y.empty())
        return std::nullopt;
    Random random(seed_of(y, x));
    std::vector<double> ratios;
    ratios.reserve(resamples);
    std::vector<double> rx(x.size());
    std::vector<double> ry(y.size());
    std::size_t undefined = 0;
    for (std::size_t r = 0; r < resamples; ++r) {
        for (double &v : rx)
            v = x[random.below(x.size())];
        for (double &v : ry)
            v = y[random.below(y.size())];
        const double ex = estimate_in_place(rx, e);
        const double ey = estimate_in_place(ry, e);
        if (ex > 0)
            ratios.push_back(ey / ex);
        else
            ++undefined;
    }
    // A ratio to nothing has no place in the order; a few are left out, and
    // more than the tails hold leave the interval unknown.
    const double tail = (1 - level) / 2;
    if (static_cast<double>(undefined) > tail * static_cast<double>(resamples) || ratios.empty())
        return std::nullopt;
    std::sort(ratios.begin(), ratios.end());
    return std::pair{quantile(ratios, tail), quantile(ratios, 1 - tail)};
}

std::vector<bool> holm(const std::vector<double> &p, double alpha)
{
    std::vector<std::size_t> order(p.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&p](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::vector<bool> rejected(p.size(), false);
    const std::size_t m = p.size();
    for (std::size_t k = 0; k < m; ++k) {
        if (p[order[k]] > alpha / static_cast<double>(m - k))
            break;
        rejected[order[k]] = true;
    }
    return rejected;
}

double interval_level(std::size_t family, double a)
{
    return 1 - a / static_cast<double>(std::max<std::size_t>(family, 1));
}

Comparison compare(std::span<const double> reference, std::span<const double> other, Estimator e, double level)
{
    Comparison c;
    c.reference_runs = reference.size();
    c.runs = other.size();
    c.reference_estimate = estimate(reference, e);
    c.estimate = estimate(other, e);
    if (c.reference_estimate > 0)
        c.ratio = c.estimate / c.reference_estimate;
    if (reference.size() < fewest_runs || other.size() < fewest_runs)
        return c;
    c.p = permutation_p(reference, other, e);
    if (auto ci = ratio_interval(reference, other, e, level)) {
        c.ci_low = ci->first;
        c.ci_high = ci->second;
    }
    return c;
}

void decide(const std::vector<Comparison *> &family, const std::vector<MinEffect> &effects, double a)
{
    std::vector<double> p;
    p.reserve(family.size());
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
        const double up = 1 + t;
        const double down = 1 / (1 + t);
        const bool interval = c.ci_low && c.ci_high;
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
