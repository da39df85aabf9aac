// The bootstrap interval of a ratio of estimates.
//
// A resample's minimum or median is an order statistic of it, and the k-th
// smallest of n runs drawn with replacement from sorted runs is the run at
// the place that the k-th smallest of n uniform numbers falls on, which has
// a Beta law: so each resample's estimate is one draw, whatever the number
// of runs.  A resample's mean is drawn whole where the runs are few, and
// from the normal law it tends to where they are many.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "random.h"
#include "stats.h"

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
    }

    // One resample's estimate.
    double resampled(Random &random, std::vector<double> &scratch) const
    {
        const std::size_t n = sorted_.size();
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
        scratch.resize(n);
        for (double &v : scratch)
            v = sorted_[random.below(n)];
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
    double mean_ = 0;
    double sd_of_mean_ = 0;
};

// The q-quantile of values in any order, as quantile has it of them sorted:
// the two places it lies between found by selection, not by sorting all.
double unsorted_quantile(std::vector<double> &values, double q)
{
    const double at = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(below), values.end());
    const double low = values[below];
    if (below + 1 >= values.size())
        return low;
    const double high = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(below) + 1, values.end());
    return low + (high - low) * (at - static_cast<double>(below));
}

} // namespace

std::optional<std::pair<double, double>> ratio_interval(std::span<const double> x, std::span<const double> y,
                                                         Estimator e, double level)
{
    if (x.empty() || y.empty())
        return std::nullopt;
    Random random(seed_of(y, x));
    const Sample sx(x, e);
    const Sample sy(y, e);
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
    const double tail = (1 - level) / 2;
    if (static_cast<double>(undefined) > tail * static_cast<double>(resamples) || ratios.empty())
        return std::nullopt;
    return std::pair{unsorted_quantile(ratios, tail), unsorted_quantile(ratios, 1 - tail)};
}
