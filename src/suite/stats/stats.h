// The statistics of repeated runs: each cell's estimate of a metric, and
// whether two cells differ for real, with how sure that is.
//
// A comparison's figure is the ratio of the two cells' estimates.  Its test
// is a permutation test of the difference of those same estimates, so that
// the p-value speaks of the quantity the ratio shows; its interval a
// bootstrap interval of the ratio.  A build's comparisons with the reference
// are one family: Holm's step-down keeps the chance of any false alarm among
// them below alpha, and each interval is at the family's level.
#ifndef SUITE_STATS_H
#define SUITE_STATS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The q-quantile of sorted values, interpolated between the two nearest as
// NumPy's default does; the median is q = 0.5.
double quantile(std::span<const double> sorted, double q);
double median(std::vector<double> values);

// How a cell's runs are summed up into one figure.
enum class Estimator { minimum, mean, median };

double estimate(std::span<const double> values, Estimator e);

// The two-sided p-value of the permutation test of "x and y come from the
// same distribution", by the difference of their estimates (y's less x's),
// as SciPy's permutation_test computes it: over every split of the pooled
// runs into two samples of their sizes where there are at most exact_splits
// of them, as SciPy counts them by default; for the minimum at any size,
// from its closed form; for the mean wherever the pool has at most
// exact_pool runs, counted by halves (a split's sum is that of a part of
// each half); else over random_splits splits drawn at random (from a
// generator seeded by the runs themselves, so that the same runs give the
// same p).  A mean with at least normal_from runs a side has the normal
// approximation to the same distribution instead.
constexpr std::uint64_t exact_splits = 20000;
constexpr std::size_t exact_pool = 32;
constexpr std::size_t random_splits = 10000;
constexpr std::size_t normal_from = 200;
double permutation_p(std::span<const double> x, std::span<const double> y, Estimator e);

// Whether the test of these sizes and estimator is the normal approximation.
bool normal_test(std::size_t nx, std::size_t ny, Estimator e);

// The bootstrap interval of y's estimate over x's at the given two-sided
// level (0.95 for 95%): the percentiles of that ratio over resamples, each
// sample drawn again with replacement (a mean of at least normal_from runs
// from the normal law its resamples tend to).  None where x's estimate is 0
// in too many resamples to tell.
constexpr std::size_t resamples = 10000;
// The law of a resample's minimum or median of sorted runs: each value it
// can take, with its chance (a value may come more than once).
std::vector<std::pair<double, double>> resampled_law(std::span<const double> sorted, Estimator e);
std::optional<std::pair<double, double>> ratio_interval(std::span<const double> x, std::span<const double> y,
                                                         Estimator e, double level);

// Holm's step-down: which of the p-values are rejected at family-wise level
// alpha.
std::vector<bool> holm(const std::vector<double> &p, double alpha);

// A difference counts as real when the family's test rejects at this level,
// shared by a build's comparisons with the reference.
constexpr double alpha = 0.05;

// A comparison's verdict.  Beyond the four of a test: the same code, where
// both builds' programs are identical, so that a difference of a noisy
// figure is the machine's; and not compared, where one side has no figure
// measured as the other's is.
enum class Difference { higher, lower, same, undecided, same_code, not_compared };

// The least difference that counts, as a fraction of the reference's
// estimate, and in the metric's own unit.
struct MinEffect {
    double relative = 0.05;
    double absolute = 0;
};

struct Comparison {
    double reference_estimate = 0;
    double estimate = 0;                 // the other build's
    std::optional<double> ratio;         // estimate over reference_estimate; none when that is 0
    std::optional<double> ci_low;        // the ratio's interval at the family's level
    std::optional<double> ci_high;
    std::optional<double> p;             // the permutation test's, two-sided; none with too few runs
    std::size_t reference_runs = 0;      // the runs each side had
    std::size_t runs = 0;
    Difference verdict = Difference::undecided;
    double effect = 0; // the minimum effect the family held it to, as a ratio's distance from 1
    bool exact = false; // compared exactly, by the ratio alone: no test and no interval
    // Set aside, undecided whatever its test says: one side's figure is no
    // sure one (a wall time across calls whose runs all waited).
    bool set_aside = false;
    std::string why; // for not_compared: what one side lacks, "no instructions in main: it was timed"
};

// Fewer runs than this on either side and a comparison has its ratio alone:
// no test, no interval, and it stays undecided.
constexpr std::size_t fewest_runs = 5;

// Compares one of a family of comparisons: estimates, the test, and the
// interval at the family's level (alpha over the family's size, two-sided).
// The verdict comes with the family's decision.  Untested, the estimates
// and their ratio alone.
Comparison compare(std::span<const double> reference, std::span<const double> other, Estimator e,
                   double interval_level, bool tested = true);

// A comparison of figures that have no noise: the ratio of the estimates,
// higher or lower where it lies beyond the minimum effect, the same where
// not; against nothing, higher by any amount; not compared where a side has
// no figure.
Comparison compare_exact(std::span<const double> reference, std::span<const double> other, Estimator e,
                         const MinEffect &m);

// The family's decision: Holm's step-down over the comparisons' p-values at
// alpha, then each verdict.  Higher (lower) when the whole interval lies
// beyond the minimum effect on that side, or when the test rejects and the
// estimate lies beyond it; same when the whole interval lies within it;
// undecided otherwise.
void decide(const std::vector<Comparison *> &family, const std::vector<MinEffect> &effects, double alpha);

// The level of each interval in a family of this size: 1 - alpha / size.
double interval_level(std::size_t family, double alpha);

#endif
