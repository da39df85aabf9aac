// The bootstrap interval of a ratio of estimates.
//
// A resample's minimum or median is an order statistic of it, and the k-th
// smallest of n runs drawn with replacement from sorted runs is the run at
// the place that the k-th smallest of n uniform numbers falls on, which has
// a Beta law: so each resample's estimate is one draw, whatever the number
// of runs.  Where the runs are few, the law of that place is worked out
// once, exactly, and each draw is a search in it.  A resample's mean is
// drawn whole where the runs are few, and from the normal law it tends to
// where they are many.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "random.h"
#include "stats.h"

namespace {

// Up to this many runs, a resample's minimum or median is drawn from its
// law worked out in full: for a median of an even number, a pair of places
// of each of the n (n + 1) / 2 there are.
constexpr std::size_t worked_out_most = 64;

// P(at least k of n draws fall at or below place i of n), each draw at a
// place from 1 to n alike: the binomial tail.
double at_least(std::size_t k, std::size_t n, std::size_t i)
{
    const double p = static_cast<double>(i) / static_cast<double>(n);
    if (i == 0)
        return k == 0 ? 1 : 0;
    if (i == n)
        return 1;
    double term = std::pow(1 - p, static_cast<double>(n)); // none of them
    double below = 0;
    for (std::size_t j = 0; j < k; ++j) {
        below += term;
        term *= static_cast<double>(n - j) / static_cast<double>(j + 1) * p / (1 - p);
    }
    return std::clamp(1 - below, 0.0, 1.0);
}

} // namespace

std::vector<std::pair<double, double>> resampled_law(std::span<const double> sorted, Estimator e)
{
    // The k-th smallest of n draws lies at place i or below when at least k
    // of them do.  For a median of an even number, the middle two lie at
    // places i < j when m of the draws lie at i or below, one of them at i,
    // and the other n - m at j or above, one of them at j; both at i with
    // what is left of the m-th's chance there.
    const std::size_t n = sorted.size();
    const std::size_t k = e == Estimator::minimum ? 1 : (n + 1) / 2;
    std::vector<double> chance(n); // of the k-th smallest at each place
    for (std::size_t i = 1; i <= n; ++i)
        chance[i - 1] = at_least(k, n, i) - at_least(k, n, i - 1);
    std::vector<std::pair<double, double>> law;
    if (e == Estimator::minimum || n % 2 == 1) {
        for (std::size_t i = 0; i < n; ++i)
            law.emplace_back(sorted[i], chance[i]);
        return law;
    }
    const double m = static_cast<double>(k);
    const double rest = static_cast<double>(n - k);
    const auto size = static_cast<double>(n);
    const double ways = std::exp(std::lgamma(size + 1) - std::lgamma(m + 1) - std::lgamma(rest + 1));
    for (std::size_t i = 1; i <= n; ++i) {
        const auto a = static_cast<double>(i);
        const double low = std::pow(a / size, m) - std::pow((a - 1) / size, m);
        double apart = 0;
        for (std::size_t j = i + 1; j <= n; ++j) {
            const auto b = static_cast<double>(j);
            const double p = ways * low * (std::pow((size - b + 1) / size, rest) - std::pow((size - b) / size, rest));
            apart += p;
            law.emplace_back((sorted[i - 1] + sorted[j - 1]) / 2, p);
        }
        law.emplace_back(sorted[i - 1], std::max(0.0, chance[i - 1] - apart));
    }
    return law;
}

namespace {

// The runs, sorted, with what a resample's estimate needs of them.
class Sample {
public:
    Sample(std::span<const double> values, Estimator e) : sorted_(values.begin(), values.end()), e_(e)
    {
        std::sort(sorted_.begin(), sorted_.end());
        const auto n = static_cast<double>(sorted_.size());
        mean_ = std::accumulate(sorted_.begin(), sorted_.end(), 0.0) / n;
        double squares = 0;
        for (double v : sorted_)
            squares += (v - mean_) * (v - mean_);
        sd_of_mean_ = std::sqrt(squares / n / n);
        if (e != Estimator::mean && sorted_.size() <= worked_out_most) {
            law_ = resampled_law(sorted_, e);
            double total = 0;
            for (const auto &[value, chance] : law_) {
                total += chance;
                values_.push_back(value);
                cdf_.push_back(total);
            }
            // Rounding aside, the chances sum to 1; the last value takes
            // what is left.
            cdf_.back() = 1;
        }
    }

    // Worked out: each estimate a resample can have, and its chance.
    const std::vector<std::pair<double, double>> &law() const { return law_; }

    // One resample's estimate.
    double resampled(Random &random, std::vector<double> &scratch) const
    {
        const std::size_t n = sorted_.size();
        if (!cdf_.empty()) {
            const auto place = std::upper_bound(cdf_.begin(), cdf_.end(), random.uniform()) - cdf_.begin();
            return values_[std::min(static_cast<std::size_t>(place), values_.size() - 1)];
        }
        switch (e_) {
        case Estimator::minimum: return at(1.0 - std::pow(random.uniform(), 1.0 / static_cast<double>(n)));
        case Estimator::median: {
            // The middle one, or the middle two: the second lies above the
            // first as the least of the n - m uniforms above it.
            const std::size_t m = (n + 1) / 2;
            const double u = random.beta(static_cast<double>(m), static_cast<double>(n - m + 1));
            if (n % 2 == 1)
                return at(u);
            const double next = 1 - (1 - u) * std::pow(random.uniform(), 1.0 / static_cast<double>(n - m));
            return (at(u) + at(next)) / 2;
        }
        case Estimator::mean: break;
        }
        if (n >= normal_from)
            return mean_ + sd_of_mean_ * random.normal();
        // Two places from each draw, each the high half of a product: a
        // bias below n / 2^32, far beneath what 10,000 resamples tell.
        scratch.resize(n);
        const auto size = static_cast<std::uint64_t>(n);
        for (std::size_t i = 0; i < n; i += 2) {
            const std::uint64_t r = random.next();
            scratch[i] = sorted_[((r & 0xffffffffU) * size) >> 32];
            if (i + 1 < n)
                scratch[i + 1] = sorted_[((r >> 32) * size) >> 32];
        }
        return std::accumulate(scratch.begin(), scratch.end(), 0.0) / static_cast<double>(n);
    }

private:
    // The run a uniform number in (0, 1) falls on.
    double at(double u) const
    {
        const std::size_t n = sorted_.size();
        const auto i = static_cast<std::size_t>(std::ceil(u * static_cast<double>(n)));
        return sorted_[std::clamp<std::size_t>(i, 1, n) - 1];
    }

    std::vector<double> sorted_;
    Estimator e_;
    std::vector<std::pair<double, double>> law_;
    std::vector<double> values_; // worked out: the estimates a resample can have,
    std::vector<double> cdf_;    // and the chance of each and those before it
    double mean_ = 0;
    double sd_of_mean_ = 0;
};

// The q-quantile of values[from, end) in any order, where every value
// before from is no greater than those after: as quantile has it of values
// sorted, the two places it lies between found by selection, not by
// sorting all.
double unsorted_quantile(std::vector<double> &values, double q, std::size_t from = 0)
{
    const double at = q * static_cast<double>(values.size() - 1);
    const auto below = std::max(from, static_cast<std::size_t>(std::floor(at)));
    const auto start = values.begin() + static_cast<std::ptrdiff_t>(from);
    std::nth_element(start, values.begin() + static_cast<std::ptrdiff_t>(below), values.end());
    const double low = values[below];
    if (below + 1 >= values.size())
        return low;
    const double high = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(below) + 1, values.end());
    return low + (high - low) * (at - static_cast<double>(below));
}

// Where both laws are worked out and their pairs few, the interval of the
// ratio over every pair of resampled estimates, each with its chance: what
// ever more resamples would come to.
constexpr std::size_t pairs_counted_most = std::size_t{1} << 16;

std::optional<std::pair<double, double>> counted_interval(const Sample &sx, const Sample &sy, double tail)
{
    std::vector<std::pair<double, double>> ratios;
    ratios.reserve(sx.law().size() * sy.law().size());
    double undefined = 0;
    for (const auto &[ex, px] : sx.law())
        for (const auto &[ey, py] : sy.law()) {
            if (ex > 0)
                ratios.emplace_back(ey / ex, px * py);
            else
                undefined += px * py;
        }
    if (undefined > tail || ratios.empty())
        return std::nullopt;
    std::sort(ratios.begin(), ratios.end());
    double defined = 0;
    for (const auto &r : ratios)
        defined += r.second;
    // The least ratio at which the chance of it or less reaches q.
    const auto quantile_at = [&](double q) {
        double below = 0;
        for (const auto &[ratio, chance] : ratios) {
            below += chance;
            if (below >= q * defined * (1 - 1e-12))
                return ratio;
        }
        return ratios.back().first;
    };
    return std::pair{quantile_at(tail), quantile_at(1 - tail)};
}

} // namespace

std::optional<std::pair<double, double>> ratio_interval(std::span<const double> x, std::span<const double> y,
                                                         Estimator e, double level)
{
    if (x.empty() || y.empty())
        return std::nullopt;
    const double tail = (1 - level) / 2;
    const Sample sx(x, e);
    const Sample sy(y, e);
    if (!sx.law().empty() && !sy.law().empty() && sx.law().size() * sy.law().size() <= pairs_counted_most)
        return counted_interval(sx, sy, tail);
    Random random(seed_of(y, x));
    std::vector<double> scratch;
    std::vector<double> ratios;
    ratios.reserve(resamples);
    std::size_t undefined = 0;
    for (std::size_t r = 0; r < resamples; ++r) {
        const double ex = sx.resampled(random, scratch);
        const double ey = sy.resampled(random, scratch);
        if (ex > 0)
            ratios.push_back(ey / ex);
        else
            ++undefined;
    }
    // A ratio to nothing has no place in the order; a few are left out, and
    // more than the tails hold leave the interval unknown.
    if (static_cast<double>(undefined) > tail * static_cast<double>(resamples) || ratios.empty())
        return std::nullopt;
    const double low = unsorted_quantile(ratios, tail);
    // The high one lies past the low one's place: selected among those alone.
    const auto from = static_cast<std::size_t>(std::floor(tail * static_cast<double>(ratios.size() - 1)));
    return std::pair{low, unsorted_quantile(ratios, 1 - tail, from)};
}
