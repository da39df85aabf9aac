// Unit tests of suite's pure parts: the statistics, the builds' labels, the
// escaping of text, and the report writers from hand-built checks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "baseline.h"
#include "cell.h"
#include "escape.h"
#include "plan.h"
#include "formats.h"
#include "judge.h"
#include "model.h"
#include "words.h"
#include "written.h"
#include "stats.h"

namespace {

using V = std::vector<double>;

// A run's figures as a timed run has them.
Figures times_of(double wall, double cpu, double sys, long peak)
{
    Figures f;
    f[Metric::wall_time] = wall;
    f[Metric::exec_time] = cpu;
    f[Metric::sys_time] = sys;
    f[Metric::peak_rss_kib] = static_cast<double>(peak);
    return f;
}

TEST(Stats, QuantilesInterpolateAsNumPyDoes)
{
    std::vector<double> v = {1, 2, 3, 4};
    // With linear interpolation, quantile q sits at position q·(n − 1) of the sorted values: for 1
    // to 4, q = 0.25 gives position 0.75, so 1 + 0.75·(2 − 1) = 1.75, and q = 0.5 gives position
    // 1.5, halfway between 2 and 3.
    EXPECT_DOUBLE_EQ(quantile(v, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(quantile(v, 0.25), 1.75);
    EXPECT_DOUBLE_EQ(quantile(v, 0.75), 3.25);
    // The median takes values in any order: {5, 1, 3} gives 3, and a single value is its own
    // median.
    EXPECT_DOUBLE_EQ(median({5, 1, 3}), 3);
    EXPECT_DOUBLE_EQ(median({7}), 7);
}

TEST(Stats, EstimatesOfAMetricsRuns)
{
    EXPECT_DOUBLE_EQ(estimate(V{5, 1, 3}, Estimator::minimum), 1);
    // The mean and the median of {4, 1, 3, 2} are both 2.5, the median averaging its middle two, 2
    // and 3.
    EXPECT_DOUBLE_EQ(estimate(V{4, 1, 3, 2}, Estimator::mean), 2.5);
    EXPECT_DOUBLE_EQ(estimate(V{4, 1, 3, 2}, Estimator::median), 2.5);
    // Noise that only adds time, to most of the runs, moves the minimum not
    // at all, and the median to the noise's speed.
    const V quiet = {1.00, 1.01, 0.99, 1.02, 0.98, 1.00, 1.01, 0.99, 1.00, 1.01};
    const V noisy = {1.70, 1.72, 0.99, 1.72, 0.98, 1.69, 1.71, 1.71, 1.68, 1.70};
    // Traced: noisy's least run is 0.98, as is quiet's, so the ratio of minima is exactly 1.
    EXPECT_DOUBLE_EQ(estimate(noisy, Estimator::minimum) / estimate(quiet, Estimator::minimum), 1);
    // Sorted, noisy has 1.70 and 1.70 in the middle against quiet's 1.00 and 1.00, a ratio of 1.7.
    EXPECT_GT(estimate(noisy, Estimator::median) / estimate(quiet, Estimator::median), 1.6);
}

// The p-values SciPy 1.10 gives for permutation_test((x, y), lambda x, y:
// est(y) - est(x), permutation_type="independent", alternative="two-sided",
// n_resamples=np.inf): every split counted.
TEST(Stats, PermutationTestMatchesSciPy)
{
    struct Case {
        Estimator e;
        V x, y;
        double p;
    };
    // In the first case, 5 and 5 runs give C(10, 5) = 252 splits; only the observed split reaches
    // a difference of minima of 5, and twice that one tail is 2/252. In the last, every split's
    // difference is 0, so every split is in both tails and p is capped at 1.
    const Case cases[] = {
        {Estimator::minimum, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 0.007936507936507936}, // apart: 2/252
        {Estimator::minimum, {1.0, 1.01, 0.99, 1.02, 0.98, 1.7, 1.72}, {1.3, 1.31, 1.29, 1.32, 1.28, 2.2, 2.21},
         0.02097902097902098},                                                       // noisy, 30% apart
        {Estimator::minimum, {1.0, 1.7, 1.71, 1.69, 1.72}, {1.05, 1.06, 1.7, 1.68, 1.73}, 1.0}, // one fast run
        {Estimator::median, {1, 2, 2, 3, 3, 3}, {2, 3, 4, 4, 5, 6, 7}, 0.1888111888111888}, // ties
        {Estimator::mean, {3, 1, 4, 1, 5, 9, 2, 6}, {2, 7, 1, 8, 2, 8, 1, 8}, 0.6831390831390831},
        {Estimator::minimum, {0.5, 0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5, 0.5}, 1.0}, // all equal
    };
    // Swapping the samples turns every split's difference over, so a two-sided p-value must not
    // change; each case is checked both ways.
    for (const Case &c : cases) {
        EXPECT_NEAR(permutation_p(c.x, c.y, c.e), c.p, 1e-12);
        EXPECT_NEAR(permutation_p(c.y, c.x, c.e), c.p, 1e-12);
    }
    // A median of too many splits to count one by one is weighed by where
    // the middles fall, up to 40 runs in all: as every split counted has it.
    // Past that, splits are drawn at random: the same runs give the same
    // p-value, and runs wholly apart one of the smallest that drawn splits
    // can give (many splits share the medians of the observed one).
    V x(25);
    // x runs 1.00 to 1.24 and y 2.00 to 2.24: wholly apart, every y above every x, and 50 runs in
    // all.
    V y(25);
    for (size_t i = 0; i < 25; ++i) {
        x[i] = 1 + 0.01 * static_cast<double>(i);
        y[i] = 2 + 0.01 * static_cast<double>(i);
    }
    const double p = permutation_p(x, y, Estimator::median);
    // Two calls on the same runs must give the same value, so the splits drawn cannot differ from
    // call to call.
    EXPECT_EQ(p, permutation_p(x, y, Estimator::median));
    // random_splits is the number drawn; the bound of ten over random_splits + 1 allows for the
    // drawn splits that share the observed split's medians.
    EXPECT_LE(p, 10.0 / (random_splits + 1));
    // A mean of 12 and 12 is counted by halves, exactly: runs wholly apart,
    // 2 of all 2,704,156 splits.
    x.resize(12);
    y.resize(12);
    // Only the observed split reaches its difference of means; twice that tail over C(24, 12) is
    // 2/2,704,156, about 7.4e-7, well above the 1e-15 tolerance, so a near miss would show.
    EXPECT_NEAR(permutation_p(x, y, Estimator::mean), 2.0 / 2704156, 1e-15);
    // Against SciPy's count of all 2,704,156 splits (n_resamples=np.inf),
    // to the last digit.
    const V a = {1.00, 1.02, 0.99, 1.05, 0.98, 1.10, 1.31, 1.02, 1.00, 1.07, 0.97, 1.12};
    const V b = {1.04, 1.01, 1.09, 1.00, 1.15, 1.03, 1.08, 1.11, 0.99, 1.06, 1.20, 1.02};
    // Overlapping samples, whose exact count lands far from either tail.
    EXPECT_NEAR(permutation_p(a, b, Estimator::mean), 0.7398633806629499, 1e-12);
}

// A median's splits weighed by the places of the middles are the splits
// counted one by one: of sizes odd and even, with ties, and apart.
TEST(Stats, AMediansSplitsWeighedByItsMiddlesAreEverySplit)
{
    // A linear congruential step whose top 31 bits, modulo spread, give an integer from 0 to
    // spread − 1; the fixed seed makes every run of the test draw the same samples, so a failure
    // can be replayed.
    std::uint64_t state = 13122026;
    auto next = [&state](std::uint64_t spread) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((state >> 33) % spread);
    };
    // The median as suite sums it: its middle one twice, or its middle two.
    auto middles = [](V v) {
        std::sort(v.begin(), v.end());
        return v[(v.size() - 1) / 2] + v[v.size() / 2];
    };
    // Each tuple holds the sizes of x and y, the range of the values and a shift added to y: the
    // small ranges of the first and third give many ties, the second mixes sizes odd and even, and
    // the last sets every y above every x. The largest pool, 21, fits in the 32-bit mask.
    for (auto [nx, ny, spread, shift] : {std::tuple{10, 10, 6, 0}, std::tuple{9, 12, 40, 3}, std::tuple{11, 10, 5, 1},
                                         std::tuple{10, 11, 1000, 1000}}) {
        V x(static_cast<size_t>(nx));
        V y(static_cast<size_t>(ny));
        for (double &v : x)
            v = next(static_cast<std::uint64_t>(spread));
        for (double &v : y)
            v = next(static_cast<std::uint64_t>(spread)) + shift;
        V pool = x;
        pool.insert(pool.end(), y.begin(), y.end());
        std::sort(pool.begin(), pool.end());
        const double observed = middles(y) - middles(x);
        const size_t n = pool.size();
        double at_least = 0;
        double at_most = 0;
        double splits = 0;
        V a(n);
        V b(n);
        // Each mask of n bits with ny bits set is one split: for 10 and 11 runs, C(21, 11) =
        // 352,716 of the 2,097,152 masks.
        for (std::uint32_t mask = 0; mask < (1U << n); ++mask) {
            if (__builtin_popcount(mask) != ny)
                continue;
            size_t na = 0;
            size_t nb = 0;
            for (size_t i = 0; i < n; ++i)
                ((mask >> i) & 1) != 0 ? b[nb++] = pool[i] : a[na++] = pool[i];
            // Taken from the sorted pool, each sample is sorted.
            const double v = b[(nb - 1) / 2] + b[nb / 2] - (a[(na - 1) / 2] + a[na / 2]);
            // Both tails are counted against the observed difference, a tie counting in each.
            at_least += v >= observed ? 1 : 0;
            at_most += v <= observed ? 1 : 0;
            ++splits;
        }
        // Two-sided: twice the smaller tail over all splits, capped at 1.
        const double want = std::min(1.0, 2 * std::min(at_least, at_most) / splits);
        EXPECT_NEAR(permutation_p(x, y, Estimator::median), want, 1e-12) << nx << " and " << ny;
    }
}

// A mean's splits counted by halves are the splits counted one by one: of
// 9 and 11 runs in whole microseconds, with ties, every split of the pool
// is weighed here and the two-sided p-value held to suite's.
TEST(Stats, AMeanCountedByHalvesIsCountedExactly)
{
    std::uint64_t state = 20261213;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Whole microseconds from 1.000 to 1.039 ms, so the 20 values tie often.
        return static_cast<double>((state >> 33) % 40) / 1e6 + 0.001;
    };
    for (int round = 0; round < 20; ++round) {
        V x(9);
        V y(11);
        for (double &v : x)
            v = next();
        for (double &v : y)
            v = next() + (round % 2 == 0 ? 0.000005 : 0);
        V pool = x;
        pool.insert(pool.end(), y.begin(), y.end());
        // 20·sum_y − 11·total is 99 times the mean of y less the mean of x, as 99·(sum_y/11 −
        // (total − sum_y)/9) expands to it; a positive factor orders splits as the difference
        // does.
        auto scaled = [](double sum_y, double total) { return sum_y * 20 - total * 11; };
        double total = 0;
        for (double v : pool)
            total += v;
        double observed_sum = 0;
        for (double v : y)
            observed_sum += v;
        // Scaled by 1e6 and rounded, each difference is a whole number, so splits with equal means
        // compare equal whatever the rounding of their floating sums.
        const double observed = std::round(scaled(observed_sum, total) * 1e6);
        double at_least = 0;
        double at_most = 0;
        double splits = 0;
        // All 2^20 masks, kept where 11 bits are set: C(20, 11) = 167,960 splits a round.
        for (std::uint32_t mask = 0; mask < (1U << 20); ++mask) {
            if (__builtin_popcount(mask) != 11)
                continue;
            double sum = 0;
            for (int i = 0; i < 20; ++i)
                sum += ((mask >> i) & 1) != 0 ? pool[static_cast<size_t>(i)] : 0;
            const double v = std::round(scaled(sum, total) * 1e6);
            at_least += v >= observed ? 1 : 0;
            at_most += v <= observed ? 1 : 0;
            ++splits;
        }
        const double want = std::min(1.0, 2 * std::min(at_least, at_most) / splits);
        EXPECT_NEAR(permutation_p(x, y, Estimator::mean), want, 1e-12) << "round " << round;
    }
}

TEST(Stats, AResamplesEstimateHasTheLawOfEveryResample)
{
    // Every one of the n^n resamples of n runs, counted: the law worked out
    // for a resample's minimum and median gives each value its share.
    for (size_t n = 1; n <= 7; ++n) {
        V sorted(n);
        for (size_t i = 0; i < n; ++i)
            sorted[i] = static_cast<double>(1U << i); // each mean of two apart
        for (Estimator e : {Estimator::minimum, Estimator::median}) {
            std::map<double, double> want;
            // all is n^n, the number of ordered resamples with repeats: 823,543 for 7 runs.
            size_t all = 1;
            for (size_t i = 0; i < n; ++i)
                all *= n;
            V draw(n);
            for (size_t code = 0; code < all; ++code) {
                // The code is read as n base-n digits, lowest first, each choosing the run drawn
                // at one place: code 5 with n = 3 draws sorted[2], sorted[1], sorted[0].
                size_t c = code;
                for (double &d : draw) {
                    d = sorted[c % n];
                    c /= n;
                }
                // Each resample has chance 1/all; resamples with equal estimates add up.
                want[estimate(draw, e)] += 1.0 / static_cast<double>(all);
            }
            std::map<double, double> got;
            // The law's pairs are summed by value, so a value listed more than once still meets
            // its whole share.
            for (const auto &[value, chance] : resampled_law(sorted, e))
                got[value] += chance;
            // The same values must appear, not only chances that add up.
            ASSERT_EQ(got.size(), want.size()) << n << " runs";
            for (const auto &[value, chance] : want)
                EXPECT_NEAR(got[value], chance, 1e-9) << n << " runs, value " << value;
        }
    }
}

TEST(Stats, HolmRejectsStepByStepAndNoLessThanBonferroni)
{
    // The k-th smallest p-value is held to 0.05/(4 − k + 1): 0.005 ≤ 0.0125 and 0.01 ≤ 0.0167
    // reject, then 0.03 > 0.025 stops. The answer is in the input's order.
    EXPECT_EQ(holm({0.01, 0.04, 0.03, 0.005}, 0.05), (std::vector<bool>{true, false, false, true}));
    // Bonferroni, at 0.05/4 each, would reject the first alone.
    EXPECT_EQ(holm({0.012, 0.013, 0.5, 0.6}, 0.05), (std::vector<bool>{true, true, false, false}));
    // The step-down stops at the first that fails: 0.03 is over 0.025, so 0.04 is kept though it
    // is under 0.05.
    EXPECT_EQ(holm({0.03, 0.04}, 0.05), (std::vector<bool>{false, false}));
    // 0.02 ≤ 0.025, then 0.03 ≤ 0.05: both rejected.
    EXPECT_EQ(holm({0.02, 0.03}, 0.05), (std::vector<bool>{true, true}));
    // Each of 27 intervals is taken at 1 − 0.05/27, about 0.99815, so that together they hold at
    // 0.05.
    EXPECT_NEAR(interval_level(27, 0.05), 1 - 0.05 / 27, 1e-15);
}

// Each verdict from the interval, the test and the minimum effect.
TEST(Stats, FourVerdicts)
{
    struct Case {
        const char *what;
        double ratio, low, high, p;
        MinEffect effect;
        Difference verdict;
    };
    // A minimum effect of 5% with no absolute floor.
    const MinEffect five{0.05, 0};
    const Case cases[] = {
        {"the whole interval beyond", 1.30, 1.25, 1.34, 0.2, five, Difference::higher},
        {"the test, and the estimate beyond", 1.09, 1.02, 1.16, 0.001, five, Difference::higher},
        {"the test, the estimate within", 1.03, 1.01, 1.06, 0.001, five, Difference::undecided},
        {"the whole interval below", 0.50, 0.45, 0.55, 0.2, five, Difference::lower},
        {"the whole interval within", 1.01, 0.97, 1.04, 0.5, five, Difference::same},
        {"neither", 1.04, 0.93, 1.12, 0.3, five, Difference::undecided},
        // Peak memory of 1200 KiB, held to 10% or 256 KiB: 21% here.
        {"within an absolute floor", 1.15, 1.12, 1.18, 0.5, {0.10, 256}, Difference::same},
    };
    for (const Case &c : cases) {
        Comparison cmp;
        // The reference estimate turns an absolute floor into a ratio: in the last case 256 KiB of
        // 1200 KiB is about 0.213, more than 0.10, so 1.12 to 1.18 lies within it.
        cmp.reference_estimate = 1200;
        cmp.estimate = 1200 * c.ratio;
        cmp.ratio = c.ratio;
        cmp.ci_low = c.low;
        cmp.ci_high = c.high;
        cmp.p = c.p;
        // decide takes the family of comparisons, one minimum effect for each, and the level, and
        // writes each verdict through its pointer.
        decide({&cmp}, {c.effect}, 0.05);
        EXPECT_EQ(cmp.verdict, c.verdict) << c.what;
    }
    // The family's test: a p-value that rejects alone does not among 27.
    std::vector<Comparison> family(27);
    std::vector<Comparison *> members;
    for (Comparison &c : family) {
        c.reference_estimate = 1;
        // emplace sets the ratio and returns its value, so estimate and ratio are both 1.2 against
        // a reference of 1.
        c.estimate = c.ratio.emplace(1.2);
        c.ci_low = 0.9;
        c.ci_high = 1.5;
        c.p = 0.01;
        members.push_back(&c);
    }
    decide({members[0]}, {five}, 0.05);
    // Alone, 0.01 is under 0.05, so the test rejects and the estimate's 20% makes it higher.
    EXPECT_EQ(family[0].verdict, Difference::higher);
    decide(members, std::vector<MinEffect>(27, five), 0.05);
    // Among 27, Holm's first threshold is 0.05/27, about 0.00185; 0.01 is over it, so nothing is
    // rejected and the verdict is undecided.
    EXPECT_EQ(family[0].verdict, Difference::undecided);
}

TEST(Stats, ACompareHasItsEstimatesIntervalAndRuns)
{
    const V ref = {1.00, 1.01, 0.99, 1.02, 0.98, 1.00, 1.01, 0.99};
    const V slow = {1.30, 1.31, 1.29, 1.32, 1.28, 1.30, 1.31, 1.29, 1.30};
    // The reference's runs come first.
    const Comparison c = compare(ref, slow, Estimator::minimum, 0.95);
    EXPECT_EQ(c.reference_runs, 8U);
    EXPECT_EQ(c.runs, 9U);
    // With the minimum estimator: 1.28, the slow runs' least, over 0.98, the reference's.
    EXPECT_NEAR(*c.ratio, 1.28 / 0.98, 1e-12);
    ASSERT_TRUE(c.ci_low && c.ci_high);
    EXPECT_LE(*c.ci_low, *c.ratio);
    EXPECT_GE(*c.ci_high, *c.ratio);
    EXPECT_GT(*c.ci_low, 1.25);
    EXPECT_LT(*c.ci_high, 1.36);
    EXPECT_NEAR(*c.p, 2.0 / 24310, 1e-12); // wholly apart: 2 of C(17, 8) splits
    // Against nothing, no ratio.
    EXPECT_FALSE(compare(V{0, 0, 0}, V{0.004, 0, 0}, Estimator::mean, 0.95).ratio);
}

TEST(Plan, LabelsAreTheShortestEndThatTellsBuildsApart)
{
    using V = std::vector<std::string>;
    struct Case {
        V paths, labels;
    };
    // A trailing bin is dropped, then each label keeps as few trailing parts as tell it from the
    // others: /a/release and /b/release need two. Where one path ends with another, the shorter is
    // shown whole, bin and all.
    const Case cases[] = {
        {{"/h/p/build/gcc-o0/bin", "/h/p/build/release/bin"}, {"gcc-o0", "release"}},
        {{"/a/release/bin", "/b/release/bin"}, {"a/release", "b/release"}},
        {{"/h/p/build/release/bin"}, {"release"}},
        {{"/x/bin", "/y/x/bin"}, {"/x/bin", "y/x"}},   // one ends the other
        {{"/a/bin", "/a"}, {"/a/bin", "/a"}},          // the same once bin is dropped
        {{"", "/bin"}, {"/", "bin"}},                  // the root, and a bin with nothing before it
        {{"/o/one", "/o/two", "/o/three"}, {"one", "two", "three"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(default_labels(c.paths), c.labels);
}

TEST(Plan, EveryCellRunsOnceARoundAndNoBuildKeepsItsPlace)
{
    Plan plan;
    // Cells go program by program, build within: cell c is program c / 3 and build c % 3 here.
    plan.builds = {{"a", "/a"}, {"b", "/b"}, {"c", "/c"}};
    plan.programs = {nullptr, nullptr};
    plan.repeat = 60;
    // Three builds, two programs and 60 rounds: 3 · 2 · 60 = 360 steps.
    ASSERT_EQ(plan.steps(), 360U);
    std::vector<std::vector<size_t>> place(3, std::vector<size_t>(3));    // build, place within its program
    std::vector<std::vector<size_t>> follows(3, std::vector<size_t>(3));  // build, the build before it
    for (size_t r = 0; r < 60; ++r) {
        std::vector<size_t> seen;
        // Round r is steps 6r to 6r + 5, one for each of its six cells.
        for (size_t i = r * 6; i < r * 6 + 6; ++i) {
            EXPECT_EQ(plan.round(i), r);
            const size_t c = plan.cell(i);
            EXPECT_EQ(c / 3, (i % 6) / 3) << "the programs in turn";
            seen.push_back(c);
            // i % 3 is the place within the program's block of three, as each round starts on a
            // multiple of 6.
            ++place[c % 3][i % 3];
            // The first of a block has no build before it in that program.
            if (i % 3 != 0)
                ++follows[c % 3][plan.cell(i - 1) % 3];
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3, 4, 5})) << "round " << r;
    }
    // Over sixty rounds, each build takes each place, and follows each of
    // the others, often.
    for (size_t b = 0; b < 3; ++b)
        for (size_t k = 0; k < 3; ++k) {
            // Over 60 rounds a build fills 120 places, 40 of each on average; at least 20 of each
            // is asked.
            EXPECT_GE(place[b][k], 20U);
            if (k != b) {
                EXPECT_GE(follows[b][k], 20U);
            }
        }
    // The same order in every check, on every machine.
    std::vector<size_t> first;
    for (size_t i = 0; i < 18; ++i)
        first.push_back(plan.cell(i));
    // Traced on the first round: program 0's builds run c, a, b, then program 1's a, b, c; the
    // programs keep their turn while the builds change places.
    EXPECT_EQ(first, (std::vector<size_t>{2, 0, 1, 3, 4, 5, 0, 2, 1, 3, 5, 4, 2, 0, 1, 5, 4, 3}));
}

TEST(Plan, LooksAtTheRunsAtFixedRoundsUpToTheLast)
{
    Plan plan;
    plan.repeat = 40;
    // Without until_decided, one look, after the last round.
    EXPECT_EQ(plan.looks(), (std::vector<size_t>{40}));
    plan.until_decided = true;
    // With it, a look at 5 rounds and at each doubling, the last clipped to repeat: 30 gives 5,
    // 10, 20, 30, and a repeat under 5 a single look.
    EXPECT_EQ(plan.looks(), (std::vector<size_t>{5, 10, 20, 40}));
    EXPECT_EQ(plan.looks_spent(), 4U);
    plan.budget = 60; // a budget may end the check between looks: one look more
    EXPECT_EQ(plan.looks_spent(), 5U);
    plan.repeat = 30;
    EXPECT_EQ(plan.looks(), (std::vector<size_t>{5, 10, 20, 30}));
    plan.repeat = 3;
    EXPECT_EQ(plan.looks(), (std::vector<size_t>{3}));
}

TEST(Reports, PeakMemoryPastAGibibyteShowsInGiB)
{
    // Figures are in KiB: 1331 KiB is 1.30 MiB, shown as 1.3.
    EXPECT_EQ(memory_text(1331), "1.3 MiB");
    EXPECT_EQ(memory_text(999L * 1024), "999.0 MiB");
    // Four digits of MiB take no decimal, where 999 kept one.
    EXPECT_EQ(memory_text(1023L * 1024), "1023 MiB");
    // 1,048,536 KiB would read 1024 MiB, so it shows as 1.0 GiB; 3,146,752 KiB is just over 3 GiB.
    EXPECT_EQ(memory_text(1024L * 1024 - 40), "1.0 GiB");
    EXPECT_EQ(memory_text(3146752), "3.0 GiB");
}

// Every ratio reads as people read it, whatever its verdict: one below 1
// the other way round with its direction, and one left undecided for want
// of runs says so.
TEST(Reports, EveryRatioReadsAsPeopleReadIt)
{
    struct Case {
        double ratio;
        std::optional<std::pair<double, double>> interval;
        Difference verdict;
        size_t runs;
        Metric m;
        const char *text;
    };
    // A ratio under 1 is turned over, its interval too with the ends swapped: 1/116 reads 116x and
    // [1/120, 1/110] reads [110, 120]. A low end of 0 turns into ∞, and peak memory reads larger
    // or smaller where time reads slower or faster.
    const Case cases[] = {
        {1.29, {{1.25, 1.33}}, Difference::higher, 10, Metric::wall_time, "1.29x slower [1.25, 1.33]"},
        {1 / 116.0, {{1 / 120.0, 1 / 110.0}}, Difference::lower, 10, Metric::wall_time, "116x faster [110, 120]"},
        {1.01, {{0.97, 1.04}}, Difference::same, 10, Metric::wall_time, "1.01x ~ [0.97, 1.04]"},
        {0.99, {{0.96, 1.02}}, Difference::same, 10, Metric::peak_rss_kib, "0.99x ~ [0.96, 1.02]"},
        // Release against -O0 at three runs: a 530-fold speed-up, untested.
        {1 / 530.0, std::nullopt, Difference::undecided, 3, Metric::wall_time, "530x faster? too few runs"},
        {1.30, {{0.90, 1.70}}, Difference::undecided, 10, Metric::wall_time, "1.30x slower? [0.90, 1.70]"},
        {0.80, {{0.0, 1.2}}, Difference::undecided, 10, Metric::peak_rss_kib, "1.25x smaller? [0.83, \u221e]"},
        // Within the minimum effect, it leans nowhere.
        {0.97, {{0.90, 1.10}}, Difference::undecided, 10, Metric::exec_time, "0.97x ? [0.90, 1.10]"},
    };
    for (const Case &c : cases) {
        Comparison cmp;
        cmp.ratio = c.ratio;
        if (c.interval) {
            cmp.ci_low = c.interval->first;
            cmp.ci_high = c.interval->second;
        }
        cmp.verdict = c.verdict;
        // The 5% effect decides whether an undecided ratio leans: 1.30 and 1/0.80 = 1.25 lean,
        // 0.97 does not.
        cmp.effect = 0.05;
        // The 530x case pairs 3 runs with no interval and reads too few runs.
        cmp.runs = cmp.reference_runs = c.runs;
        EXPECT_EQ(comparison_text(cmp, c.m), c.text);
    }
}

TEST(Escape, TextCannotEndALine)
{
    // Valid UTF-8 and spaces pass unchanged inside the quotes.
    EXPECT_EQ(text_quoted("/a b/caf\xc3\xa9"), "\"/a b/caf\xc3\xa9\"");
    // A newline, 0xff and 0x7f become \xNN in lower-case hex; a quote and a backslash take a
    // backslash, so no raw byte can end the line.
    EXPECT_EQ(text_quoted("x\ny\"z\\\xff\x7f"), "\"x\\x0ay\\\"z\\\\\\xff\\x7f\"");
    // text_escaped adds no quotes, and escapes the tab and each of the two bytes C2 85, though é's
    // two bytes passed above.
    EXPECT_EQ(text_escaped("a\tb\xc2\x85"), "a\\x09b\\xc2\\x85");
}

TEST(Escape, MarkdownShowsEveryByteAsText)
{
    EXPECT_EQ(markdown_text("a|b"), "a\\|b");
    EXPECT_EQ(markdown_text("<script>"), "\\<script\\>");
    // A control or invalid byte takes its text escape with the backslash itself escaped, so the
    // page shows \x0a rather than a break.
    EXPECT_EQ(markdown_text("x\ny\xff"), "x\\\\x0ay\\\\xff");
    // Brackets are escaped but parentheses are not: with [ and ] escaped, (b) cannot form a link.
    EXPECT_EQ(markdown_text("*`[a](b)`*"), "\\*\\`\\[a\\](b)\\`\\*");
    EXPECT_EQ(markdown_text("&amp; ~~x~~ !"), "\\&amp; \\~\\~x\\~\\~ \\!");
    // What is not markup stays as it is; what starts a heading or a list at
    // the start is escaped there alone.
    EXPECT_EQ(markdown_text("caf\xc3\xa9 1.5 gcc-o0 a:b (c)"), "caf\xc3\xa9 1.5 gcc-o0 a:b (c)");
    EXPECT_EQ(markdown_text("# - x"), "\\# - x");
    EXPECT_EQ(markdown_text("- x"), "\\- x");
}

// A check built by hand: two builds of two programs, three runs each.
const Contract *contract(const char *name)
{
    // A linear search of contracts() by name; nullptr when none has it.
    for (const Contract &c : contracts())
        if (std::string(c.name) == name)
            return &c;
    return nullptr;
}

Verdict verdict_of(Fault f)
{
    // Every failing verdict reads "wrong output" with one detail line whatever its fault, so
    // reports can be matched word for word.
    Verdict v{f, f == Fault::none ? "passed" : "wrong output", {}};
    if (f != Fault::none)
        v.details = {"line 1: expected \"4\", got \"5\""};
    return v;
}

// Adds a cell's runs to the check: their wall times, each passed or failed.
void add_runs(Check &s, size_t cell, std::vector<double> walls, std::vector<Fault> faults, long peak = 1024)
{
    // faults is indexed alongside walls and must be at least as long. Each run's CPU time is half
    // its wall time and its system time 0: walls of 10 to 12 ms give the 5.42 ms CPU mean the
    // reports show.
    for (size_t i = 0; i < walls.size(); ++i)
        s.add(cell, i, verdict_of(faults[i]), times_of(walls[i], walls[i] / 2, 0, peak));
}

long r_of(size_t p, size_t b)
{
    // (7p + 3b) mod 11 gives each cell a value from 0 to 10, different for neighbouring cells,
    // without drawing.
    return static_cast<long>((p * 7 + b * 3) % 11);
}

Check two_builds(size_t reference = 0)
{
    Plan plan;
    // Cells are program · 2 + build: cell 1, gcc-o0's skerrow, fails its second and fifth runs;
    // cell 3, gcc-o0's mardune, is 0.270 over 0.010, 27 times slower by the minimum, with twice
    // the peak memory.
    plan.builds = {{"release", "/b/release/bin"}, {"gcc-o0", "/b/gcc-o0/bin"}};
    plan.programs = {contract("skerrow"), contract("mardune")};
    plan.repeat = 6;
    // The reference is the build that ratios are taken against.
    plan.reference = reference;
    Check s(plan);
    const Fault ok = Fault::none;
    const Fault bad = Fault::wrong_output;
    add_runs(s, 0, {0.010, 0.011, 0.012, 0.010, 0.011, 0.011}, {ok, ok, ok, ok, ok, ok});
    add_runs(s, 1, {0.010, 0.011, 0.012, 0.010, 0.011, 0.011}, {ok, bad, ok, ok, bad, ok});
    add_runs(s, 2, {0.010, 0.011, 0.012, 0.010, 0.011, 0.011}, {ok, ok, ok, ok, ok, ok});
    add_runs(s, 3, {0.270, 0.280, 0.290, 0.270, 0.275, 0.280}, {ok, ok, ok, ok, ok, ok}, 2048);
    // Verdicts and comparisons exist only once conclude_all has run, and the reports read them.
    s.conclude_all();
    return s;
}

// A look says whether every comparison is decided; what it finds is not
// what the reports show, which conclude_all makes.
TEST(Check, ALookSaysWhetherEveryComparisonIsDecided)
{
    Plan plan;
    plan.builds = {{"a", "/a"}, {"b", "/b"}};
    plan.programs = {contract("skerrow")};
    plan.repeat = 40;
    plan.until_decided = true;
    Check same(plan);
    // Identical runs: every comparison is the same at the first look.
    add_runs(same, 0, V(5, 0.010), std::vector<Fault>(5, Fault::none));
    add_runs(same, 1, V(5, 0.010), std::vector<Fault>(5, Fault::none));
    EXPECT_TRUE(same.decided_after(5));
    // The look concluded nothing: program 0 is not ready.
    EXPECT_FALSE(same.ready(0));
    Check unsure(plan);
    add_runs(unsure, 0, {0.010, 0.011, 0.012, 0.010, 0.011}, std::vector<Fault>(5, Fault::none));
    add_runs(unsure, 1, {0.010, 0.016, 0.009, 0.014, 0.012}, std::vector<Fault>(5, Fault::none));
    EXPECT_FALSE(unsure.decided_after(5));
    // rounds is set by hand before concluding, as a running check would have it.
    unsure.rounds = 5;
    unsure.conclude_all();
    EXPECT_TRUE(unsure.ready(0));
    // cell takes the program, then the build.
    EXPECT_EQ(unsure.cell(0, 1).verdict.text, "passed");
}

TEST(Cell, RunsThatEndOutOfTurnAreKeptInTurn)
{
    Cell c;
    // add_run places each run by its index, not by arrival, so runs added 2, 0, 1 end in order 0,
    // 1, 2.
    add_run(c, 2, verdict_of(Fault::wrong_output), times_of(0.3, 0, 0, 1));
    add_run(c, 0, verdict_of(Fault::none), times_of(0.1, 0, 0, 1));
    add_run(c, 1, Verdict{Fault::wrong_status, "wrong exit status: expected 9, got 0", {}}, times_of(0.2, 0, 0, 1));
    ASSERT_EQ(c.runs.size(), 3U);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(c.runs[i].run, i);
    EXPECT_DOUBLE_EQ((*c.runs[1].figures)[Metric::wall_time], 0.2);
    conclude(c);
    EXPECT_EQ(c.verdict.fault, Fault::flaky);
    // Two of three failed, so flaky; the text names the earliest failing run, index 1, as run 2,
    // counting from 1, with that run's own words.
    EXPECT_EQ(c.verdict.text, "flaky: failed 2 of 3 runs; run 2: wrong exit status: expected 9, got 0");
}

TEST(Contract, ALongDiffAndOutputCutShort)
{
    const std::vector<std::string> none;
    ::Run r;
    // Ten lines, 1 to 10, against skerrow's single expected line, with the output marked as cut.
    r.end = Run::End::exited;
    r.code = 9;
    for (int i = 1; i <= 10; ++i)
        r.out += std::to_string(i) + "\n";
    r.out_cut = true;
    const Verdict v = judge(*contract("skerrow"), Launch{"/b/skerrow", &none}, 10, r);
    EXPECT_EQ(v.text, "wrong output");
    // After five differing lines the rest are counted, not listed: ten differ, five shown, five
    // more; the cut is noted last.
    EXPECT_EQ(v.details, (std::vector<std::string>{"line 1: expected \"4\", got \"1\"",
                                                   "line 2: expected nothing, got \"2\"",
                                                   "line 3: expected nothing, got \"3\"",
                                                   "line 4: expected nothing, got \"4\"",
                                                   "line 5: expected nothing, got \"5\"",
                                                   "and 5 more differing lines",
                                                   "(standard output cut at 65536 bytes)"}));
}

// A report of the format with this key, as a file.
std::string written(const char *key, const Check &s)
{
    // ::written hands the writer a FILE and returns what it wrote, as a string.
    return ::written([&](std::FILE *f) { format(key).write(f, report_of(s)); });
}

// A report on standard output, at a width.
std::string streamed(const char *key, const Check &s, size_t width = 80)
{
    return ::written([&](std::FILE *f) {
        // Shown carries the width; the stream is driven as a live check drives it: begin, a row
        // per program in plan order, then end with the finished report.
        const std::unique_ptr<Streamed> stream = format(key).stream(Shown{width, false});
        stream->begin(f, s);
        for (size_t p = 0; p < s.plan.programs.size(); ++p)
            stream->row(f, s, p);
        stream->end(f, report_of(s));
    });
}

// Cut short, a check keeps every run that ended: each cell with runs has
// its verdict from them, the builds are compared on them, and the report
// says how far the rounds went.
TEST(Check, InterruptedItKeepsWhatFinished)
{
    Plan plan;
    plan.builds = {{"a", "/a"}, {"b", "/b"}};
    plan.programs = {contract("skerrow"), contract("mardune")};
    plan.repeat = 20;
    Check s(plan);
    V walls;
    // Ten of twenty rounds: walls from 10.0 to 10.9 ms, and build b of mardune 1.5 times those.
    for (size_t r = 0; r < 10; ++r)
        walls.push_back(0.010 + 0.0001 * static_cast<double>(r));
    V slower;
    for (double w : walls)
        slower.push_back(w * 1.5);
    add_runs(s, 0, walls, std::vector<Fault>(10, Fault::none));
    add_runs(s, 1, walls, std::vector<Fault>(10, Fault::none));
    add_runs(s, 2, walls, std::vector<Fault>(10, Fault::none));
    add_runs(s, 3, slower, std::vector<Fault>(10, Fault::none));
    // signal is set before conclude_all; the report's words on how it stopped come from it.
    s.signal = SIGINT;
    s.conclude_all();
    EXPECT_EQ(counts(s), "4 passed, 0 failed");
    EXPECT_EQ(stopped_because(s), "interrupted by SIGINT after 10 of 20 rounds");
    const auto &wall = s.cell(1, 1).compared[static_cast<size_t>(Metric::wall_time)];
    ASSERT_TRUE(wall);
    // The comparison counts the 10 runs made, not the 20 planned.
    EXPECT_EQ(wall->runs, 10U);
    EXPECT_EQ(wall->verdict, Difference::higher);
    const std::string json = written("json", s);
    // No result of the cut check may be written as skipped.
    EXPECT_EQ(json.find("SKIPPED"), std::string::npos) << json;
}

// Against the reference, every program that fails on either side or ran on
// one side only, as GCC's compare_tests lists them; one that passed on both
// is no change.
TEST(Check, ChangesAgainstTheReference)
{
    Plan plan;
    // The third field marks "before" as a stored build.
    plan.builds = {{"before", "/b", true}, {"after", "/a"}};
    for (const Contract &c : contracts())
        plan.programs.push_back(&c);
    // Only the first six contracts, one for each case below.
    plan.programs.resize(6);
    Check s(plan);
    const Fault ok = Fault::none;
    const Fault bad = Fault::wrong_output;
    // (before, after) for each program; nullopt: no runs.
    const std::pair<std::optional<Fault>, std::optional<Fault>> cases[] = {
        {ok, bad}, {bad, ok}, {bad, bad}, {std::nullopt, ok}, {ok, std::nullopt}, {ok, ok}};
    // Cell p·2 is before's, p·2 + 1 after's; a side given nullopt gets no runs.
    for (size_t p = 0; p < 6; ++p) {
        if (cases[p].first)
            add_runs(s, p * 2, {0.01}, {*cases[p].first});
        if (cases[p].second)
            add_runs(s, p * 2 + 1, {0.01}, {*cases[p].second});
    }
    s.conclude_all();
    std::vector<std::pair<size_t, Change>> got;
    for (const Changed &c : s.changes)
        got.emplace_back(c.program, c.change);
    const std::vector<std::pair<size_t, Change>> want = {{0, Change::now_failing},   {1, Change::now_passing},
                                                         {2, Change::still_failing}, {3, Change::added},
                                                         {4, Change::gone}};
    // Program 5 passed on both sides and is not listed.
    EXPECT_EQ(got, want);
    // The stored build's verdicts are another call's: counted are this one's.
    EXPECT_EQ(counts(s), "3 passed, 2 failed, 1 not run");
}

// Wall time counts the time a program waits for the processor; where even
// the fastest run of one side waited, across calls its wall time is set
// aside, undecided, and the reports say which runs were taken in noise.
// Within a call both builds met the same machine, and nothing is set aside.
TEST(Check, AcrossCallsAWallTimeThatWaitedIsSetAside)
{
    struct Case {
        const char *what;
        double stored_wall, stored_cpu, live_wall, live_cpu;
        long live_switches; // the live runs' own waits; -1 for none recorded
        bool stored_waited, live_waited;
    } cases[] = {
        {"the stored runs waited", 0.060, 0.030, 0.030, 0.030, 1, true, false},
        {"this call's runs waited", 0.030, 0.030, 0.060, 0.030, 2, false, true},
        {"too brief to tell", 0.004, 0.002, 0.002, 0.002, 1, false, false},
        {"within 1.1 times and 1 ms", 0.0339, 0.030, 0.030, 0.030, 1, false, false},
        {"a program that sleeps waits on its own", 0.030, 0.030, 0.230, 0.030, 6, false, false},
    };
    for (const Case &c : cases) {
        Plan plan;
        plan.builds = {{"main", "main.json", true}, {"now", "/now"}};
        plan.programs = {contract("mardune")};
        plan.repeat = 6;
        Check s(plan);
        StoredCell stored{plan.programs[0], {}, {}};
        for (size_t r = 0; r < 6; ++r) {
            // Runs 0.1 ms apart, so no two tie.
            const double d = 0.0001 * static_cast<double>(r);
            stored.runs.push_back({Fault::none, true, times_of(c.stored_wall + d, c.stored_cpu + d, 0, 1024)});
        }
        // The stored runs fill build 0, "main".
        add_stored(s, 0, stored);
        for (size_t r = 0; r < 6; ++r) {
            const double d = 0.0001 * static_cast<double>(r);
            Figures f = times_of(c.live_wall + d, c.live_cpu + d, 0, 1024);
            // Every live run carries the case's count of voluntary switches.
            f.voluntary_switches = c.live_switches;
            s.add(1, r, verdict_of(Fault::none), f);
        }
        s.conclude_all();
        const Comparison &wall = *s.cell(0, 1).compared[static_cast<size_t>(Metric::wall_time)];
        const Comparison &cpu = *s.cell(0, 1).compared[static_cast<size_t>(Metric::exec_time)];
        // Either side waiting sets the wall time aside; CPU time is compared all the same.
        const bool waited = c.stored_waited || c.live_waited;
        EXPECT_EQ(wall.set_aside, waited) << c.what;
        EXPECT_EQ(mark(wall, Metric::wall_time) == "waited", waited) << c.what;
        if (waited) {
            EXPECT_EQ(wall.verdict, Difference::undecided) << c.what;
        }
        EXPECT_FALSE(cpu.set_aside) << c.what;
        // CPU time, never set aside, must still reach a verdict.
        EXPECT_NE(cpu.verdict, Difference::undecided) << c.what;
        ASSERT_EQ(s.noisy.size(), waited ? 1U : 0U) << c.what;
        if (!waited)
            continue;
        // noisy names the build whose runs waited: 0 for the stored ones, 1 for this call's.
        EXPECT_EQ(s.noisy[0].build, c.stored_waited ? 0U : 1U) << c.what;
        // A width of 400 keeps the long note on one line, so it is found whole.
        const std::string text = streamed("text", s, 400);
        EXPECT_NE(text.find(std::string(c.stored_waited ? "the runs of \"main\" stored in \"main.json\""
                                                        : "this call's runs of \"now\"") +
                            " were taken in noise: even the fastest run of mardune (wall time 2 times its CPU "
                            "time) waited for the processor, so its wall time is not compared across calls\n"),
                  std::string::npos)
            << text;
        // The JSON lists, for the build that waited, each program's wall time over CPU time: 0.060
        // over 0.030, 2.000.
        EXPECT_NE(written("json", s).find("\"taken_in_noise\": [{\"build\": \"" +
                                          std::string(c.stored_waited ? "main" : "now") +
                                          "\", \"waited\": {\"mardune\": 2.000}}]"),
                  std::string::npos)
            << c.what;
    }

    // Within a call, builds that both waited are compared as ever.
    Plan plan;
    plan.builds = {{"a", "/a"}, {"b", "/b"}};
    plan.programs = {contract("mardune")};
    plan.repeat = 6;
    Check s(plan);
    for (size_t r = 0; r < 6; ++r) {
        const double d = 0.0001 * static_cast<double>(r);
        // Both builds wait, at twice their CPU time, yet b's 90 ms against a's 60 ms is compared
        // and found higher.
        s.add(0, r, verdict_of(Fault::none), times_of(0.060 + d, 0.030, 0, 1024));
        s.add(1, r, verdict_of(Fault::none), times_of(0.090 + d, 0.045, 0, 1024));
    }
    s.conclude_all();
    EXPECT_EQ(s.cell(0, 1).compared[static_cast<size_t>(Metric::wall_time)]->verdict, Difference::higher);
    EXPECT_TRUE(s.noisy.empty());
}

TEST(Reports, TextSetsBuildsSideBySide)
{
    const std::string want =
        "checking 2 programs in 2 builds, 6 runs each, time limit 10 s each\n"
        "  release  \"/b/release/bin\"  (reference)\n"
        "  gcc-o0   \"/b/gcc-o0/bin\"\n"
        "wall time, minimum of 6 runs, and ratio to release\n"
        "  program  release                                     gcc-o0\n"
        "  skerrow    10.0 ms  ±3%                              flaky: 2 of 6 runs failed\n"
        "  mardune    10.0 ms  ±3%                                 270 ms  ±2% 27.0x slower   [24.5, 28.0]\n"
        "CPU time, mean of 6 runs, and ratio to release\n"
        "  program  release                                     gcc-o0\n"
        "  skerrow    5.42 ms  ±3%                              flaky: 2 of 6 runs failed\n"
        "  mardune    5.42 ms  ±3%                                 139 ms  ±2% 25.6x slower   [23.8, 27.5]\n"
        "peak memory, median of 6 runs, and ratio to release\n"
        "  program  release                                     gcc-o0\n"
        "  skerrow    1.0 MiB  ±0%                              flaky: 2 of 6 runs failed\n"
        "  mardune    1.0 MiB  ±0%                                2.0 MiB  ±0% 2.00x larger   [2.00, 2.00]\n"
        "figures: wall time the minimum, CPU time the mean, peak memory the median of the runs; ±6%: half the\n"
        "  interquartile range of the runs, over their median (>99%: more); 1.29x: the estimate over the\n"
        "  reference's; where it is lower, the reference's over it (530x faster); [low, high]: the ratio's\n"
        "  99.17% interval (bootstrap; 0.05, over a build's 6 comparisons)\n"
        "slower, faster, larger, smaller: a real difference, by more than the minimum effect (wall time 5% or\n"
        "  0.15 ms, CPU time 10% or 2 ms, peak memory 10% or 256 KiB): the whole interval, or the estimate\n"
        "  where a permutation test rejects (Holm's step-down at 0.05); ~: the same, the whole interval\n"
        "  within it; ?: undecided; slower?, faster? and the like: undecided, the estimate beyond the minimum\n"
        "  effect that way\n"
        "builds\n"
        "  release  2 passed, 0 failed\n"
        "  gcc-o0   1 passed, 1 failed (skerrow)\n"
        "what failed or differs\n"
        "  gcc-o0 :: skerrow: flaky: failed 2 of 6 runs; run 2: wrong output; failing (passed in release,\n"
        "  failed in gcc-o0)\n"
        "      line 1: expected \"4\", got \"5\"\n"
        "  gcc-o0 :: mardune: wall time 27.0x slower [24.5, 28.0]\n"
        "  gcc-o0 :: mardune: CPU time 25.6x slower [23.8, 27.5]\n"
        "  gcc-o0 :: mardune: peak memory 2.00x larger [2.00, 2.00]\n"
        "3 passed, 1 failed\n";
    // Traced: mardune's minima are 10.0 and 270 ms, 27.0x; CPU means are half the wall means, 5.42
    // ms and 277.5/2 = 139 ms, 25.6x; peak medians 1024 and 2048 KiB, 2.00x. The flaky cell shows
    // no figures.
    Check s = two_builds();
    EXPECT_EQ(streamed("text", s, 100), want);
}

// Five builds fit the width in every layout the width allows, and nothing is
// cut: every comparison's interval is there, in whichever layout.
TEST(Reports, TextFitsTheWidth)
{
    Plan plan;
    plan.builds = {{"release", "/b/r"}, {"gcc-o0", "/b/g"}, {"clang-release", "/b/c"}, {"sanitize", "/b/s"},
                   {"copy", "/b/y"}};
    plan.programs = {contract("skerrow"), contract("mardune"), contract("lokett")};
    plan.repeat = 6;
    Check s(plan);
    for (size_t p = 0; p < 3; ++p)
        for (size_t b = 0; b < 5; ++b) {
            V walls;
            for (size_t r = 0; r < 6; ++r)
                walls.push_back(0.001 * static_cast<double>(1 + b * p) * (1 + 0.01 * static_cast<double>(r)));
            // Cell p·5 + b, with a peak of (1 + b) MiB.
            add_runs(s, p * 5 + b, walls, std::vector<Fault>(6, Fault::none), 1024 * static_cast<long>(1 + b));
        }
    s.conclude_all();
    size_t intervals = 0;
    for (const Cell &c : s.cells)
        for (const auto &cmp : c.compared)
            intervals += cmp && !interval_text(*cmp).empty();
    ASSERT_EQ(intervals, size_t{36}); // 4 builds by 3 programs by 3 metrics
    for (size_t width : {300, 100, 80, 40}) {
        const std::string text = streamed("text", s, width);
        size_t longest = 0;
        size_t shown = 0;
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            // Each ± is two bytes, the first 0xC2, so their count is taken off to measure the line
            // in shown columns.
            longest = std::max(longest, line.size() - static_cast<size_t>(std::count(line.begin(), line.end(), '\xc2')));
            // A line counts once if it shows an interval after a ratio.
            shown += line.find("x slower   [") != std::string::npos || line.find("x larger   [") != std::string::npos ||
                     line.find("x ~        [") != std::string::npos;
        }
        // At 300 columns the four builds share a line per program and metric, 9 lines; narrower,
        // 36 lines show the 36 intervals, one each.
        EXPECT_EQ(shown, width == 300 ? size_t{9} : intervals) << text; // 3 programs by 3 metrics
        // Width is held from 80 columns up; at 40 the report must fall back to a table headed by a
        // single build.
        if (width >= 80)
            EXPECT_LE(longest, width) << text;
        else
            EXPECT_NE(text.find("sanitize, and ratio to release\n"), std::string::npos) << text;
    }
}

TEST(Reports, TextOfOneBuildRunOnceKeepsItsShape)
{
    Plan plan;
    plan.builds = {{"bin", "/b/bin"}};
    plan.programs = {contract("skerrow"), contract("ombrel")};
    Check s(plan);
    // One run each: the single-build layout lists wall, CPU and peak per program with its verdict,
    // and no ratios.
    add_runs(s, 0, {0.0042}, {Fault::none});
    add_runs(s, 1, {0.0031}, {Fault::wrong_output});
    EXPECT_EQ(streamed("text", s), "checking 2 programs in \"/b/bin\", time limit 10 s each\n"
                                        "  program       wall        cpu       peak  verdict\n"
                                        "  skerrow    4.20 ms    2.10 ms    1.0 MiB  passed\n"
                                        "  ombrel     3.10 ms    1.55 ms    1.0 MiB  wrong output\n"
                                        "                                              line 1: expected \"4\", "
                                        "got \"5\"\n"
                                        "1 passed, 1 failed\n");
}

TEST(Reports, TapNamesEachCellByBuild)
{
    Check s = two_builds();
    // TAP numbers the cells program by program, build within.
    std::string tap = streamed("tap", s);
    EXPECT_EQ(tap.substr(0, tap.find("  ---")), "TAP version 13\n1..4\nok 1 - release :: skerrow\n"
                                                "not ok 2 - gcc-o0 :: skerrow\n");
    // The failing change and the counts follow as comments after the last test.
    EXPECT_NE(tap.find("ok 4 - gcc-o0 :: mardune\n# failing: gcc-o0 :: skerrow (passed in release, failed in gcc-o0)\n"
                       "# 3 passed, 1 failed\n"),
              std::string::npos);
}

TEST(Reports, TapBailsOutWhenTheCheckWasCutShort)
{
    Check s = two_builds();
    // signal is set after conclude_all and still reported, so the stream reads it as it ends; all
    // 6 rounds ran.
    s.signal = SIGINT;
    const std::string tap = streamed("tap", s);
    EXPECT_TRUE(tap.ends_with("# 3 passed, 1 failed\nBail out! interrupted by SIGINT after 6 of 6 rounds\n")) << tap;
}

// The reference is the build the others are measured against: the same runs
// read the other way round.
TEST(Check, TheReferenceDecidesWhichWayADifferenceGoes)
{
    // Build 1, gcc-o0, as the reference: release is now the one compared.
    const Check s = two_builds(1);
    const auto &wall = s.cell(1, 0).compared[static_cast<size_t>(Metric::wall_time)];
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->verdict, Difference::lower);
    // The ratio turns over: 0.010 over 0.270, about 0.037.
    EXPECT_NEAR(*wall->ratio, 0.010 / 0.270, 1e-9);
    // The reference is not compared with itself.
    EXPECT_FALSE(s.cell(1, 1).compared[static_cast<size_t>(Metric::wall_time)]);
    // Shown as people read it: 27 times faster, and the interval so too.
    EXPECT_EQ(ratio_text(*wall), "27.0x");
    EXPECT_EQ(std::string(mark(*wall, Metric::wall_time)), "faster");
    const std::string interval = interval_text(*wall);
    // The shown interval's low is 1/ci_high and its high 1/ci_low.
    EXPECT_NEAR(std::stod(interval.substr(1)), 1 / *wall->ci_high, 0.1) << interval;
    EXPECT_NEAR(std::stod(interval.substr(interval.find(", ") + 2)), 1 / *wall->ci_low, 0.1) << interval;
    // The same runs with release as reference read higher.
    EXPECT_EQ(two_builds(0).cell(1, 1).compared[static_cast<size_t>(Metric::wall_time)]->verdict, Difference::higher);
}

TEST(Reports, MarkdownLeadsWithWhatFailedEachOnceThenTheTables)
{
    const std::string want =
        "### suite: 3 passed, 1 failed\n"
        "\n"
        "**What failed or differs:**\n"
        "\n"
        "- gcc-o0 :: skerrow: flaky: failed 2 of 6 runs; run 2: wrong output; failing (passed in release, failed in "
        "gcc-o0)\n"
        "  - line 1: expected \"4\", got \"5\"\n"
        "- gcc-o0 :: mardune: wall time 27.0x slower \\[24.5, 28.0\\]\n"
        "- gcc-o0 :: mardune: CPU time 25.6x slower \\[23.8, 27.5\\]\n"
        "- gcc-o0 :: mardune: peak memory 2.00x larger \\[2.00, 2.00\\]\n"
        "\n"
        "2 programs in 2 builds, 6 runs each, time limit 10 s each; figures: wall time the minimum, CPU time the "
        "mean, peak memory the median of the runs.\n"
        "\n"
        "| build | folder | passed | failed |\n"
        "| --- | --- | --: | --- |\n"
        "| release (reference) | /b/release/bin | 2 | 0 |\n"
        "| gcc-o0 | /b/gcc-o0/bin | 1 | 1: skerrow |\n"
        "\n"
        "| program | release | gcc-o0 |\n"
        "| --- | --- | --- |\n"
        "| skerrow | passed, 10.0 ms, 1.0 MiB | **flaky: 2 of 6 runs failed** |\n"
        "| mardune | passed, 10.0 ms, 1.0 MiB | passed, 270 ms 27.0x slower \\[24.5, 28.0\\], 2.0 MiB 2.00x larger "
        "\\[2.00, 2.00\\] |\n"
        "\n"
        "- figures: wall time the minimum, CPU time the mean, peak memory the median of the runs\n"
        "- ±6%: half the interquartile range of the runs, over their median (\\>99%: more)\n"
        "- 1.29x: the estimate over the reference's; where it is lower, the reference's over it (530x faster)\n"
        "- \\[low, high\\]: the ratio's 99.17% interval (bootstrap; 0.05, over a build's 6 comparisons)\n"
        "- slower, faster, larger, smaller: a real difference, by more than the minimum effect (wall time 5% or 0.15 "
        "ms, CPU time 10% or 2 ms, peak memory 10% or 256 KiB): the whole interval, or the estimate where a "
        "permutation test rejects (Holm's step-down at 0.05)\n"
        "- \\~: the same, the whole interval within it\n"
        "- ?: undecided; slower?, faster? and the like: undecided, the estimate beyond the minimum effect that way\n";
    // Markdown escapes the brackets, the ~ and the > in its own text, so the intervals show
    // literally.
    EXPECT_EQ(written("markdown", two_builds()), want);
}

TEST(Reports, JsonCarriesEveryComparisonAndRun)
{
    const std::string text = written("json", two_builds());
    const nlohmann::json json = nlohmann::json::parse(text);
    // A plain build's target, emulator and count are null.
    EXPECT_EQ(json["builds"][1], nlohmann::json::parse(R"({"label": "gcc-o0", "dir": "/b/gcc-o0/bin", "reference": false,
                                                          "stored": false, "target": null, "emulator": null, "count": null})"));
    // Resampled minima can only be run values, so the ends are ratios of runs: 0.270/0.011 =
    // 24.5455 and 0.280/0.010 = 28. Wholly apart, p = 2/C(12, 6) = 2/924 = 0.0021645.
    EXPECT_EQ(json["comparisons"][0], nlohmann::json::parse(R"(
        {"build": "gcc-o0", "reference": "release", "program": "mardune", "metric": "wall_time", "ratio": 27, "ci_low": 24.5455, "ci_high": 28,
         "p_value": 0.0021645, "verdict": "higher", "estimate": 0.27, "reference_estimate": 0.01, "runs": 6,
         "reference_runs": 6, "too_few_runs": false, "decided_after": 6,
         "method": "permutation test of the difference in the minimum, two-sided; bootstrap percentile interval of the ratio",
         "across_calls": false, "waited": false})"))
        << text;
    EXPECT_EQ(json["estimators"],
              nlohmann::json::parse(R"({"wall_time": "minimum", "exec_time": "mean", "peak_rss_kib": "median"})"));
    // tests lists cells program by program, build within, so index 1 is gcc-o0's skerrow.
    const nlohmann::json &flaky = json["tests"][1];
    EXPECT_EQ(flaky["name"], "gcc-o0 :: skerrow");
    EXPECT_EQ(flaky["code"], "FAIL");
    EXPECT_EQ(flaky["kind"], "flaky");
    EXPECT_EQ(flaky["output"], "flaky: failed 2 of 6 runs; run 2: wrong output\nline 1: expected \"4\", got \"5\"");
    // The second run, one of the two that failed: exec_time 0.0055 is half its 0.011 wall.
    EXPECT_EQ(flaky["runs"][1], nlohmann::json::parse(R"({"code": "FAIL", "kind": "wrong-output", "exec_time": 0.0055,
                                                         "sys_time": 0, "wall_time": 0.011, "peak_rss_kib": 1024})"));
    EXPECT_EQ(json["gate"], nlohmann::json::parse(R"({"status": 1, "found": []})"));
}

// The check as another call reads it back: written with --json and read
// with --baseline LABEL=FILE, the stored builds of a check of every program.
Check stored_again(const Check &s, const std::string &label)
{
    char path[] = "/tmp/suite-stored-XXXXXX";
    // mkstemp fills in the X's and opens the file; the report is written and closed before
    // plan_stored reads it by name.
    const int fd = mkstemp(path);
    std::FILE *f = fdopen(fd, "w");
    format("json").write(f, report_of(s));
    std::fclose(f);
    Plan again;
    // The reading plan lists every contract, as a check of every program has them.
    for (const Contract &c : contracts())
        again.programs.push_back(&c);
    Baselines read;
    // A Status that tests false is success; e->message() is evaluated only when the expectation
    // fails, as gtest streams the message only then.
    const Status e = plan_stored({Baseline{label, path}}, "", again, read);
    unlink(path);
    EXPECT_FALSE(e) << e->message();
    Check t(again);
    // fill_stored puts the read runs into t's cells, and conclude_all makes verdicts of them as of
    // live runs.
    fill_stored(t, read);
    t.conclude_all();
    return t;
}

// Every kind of verdict, stored and read back, is what it was: its kind,
// its words and its details.
TEST(Stored, EveryKindOfVerdictSurvivesTheRoundTrip)
{
    // One kind of failure per program, in build a, with its words; read back, each must be
    // unchanged.
    const std::pair<Fault, const char *> failed[] = {
        {Fault::wrong_output, "wrong output"},
        {Fault::wrong_status, "wrong exit status: expected 9, got 0"},
        {Fault::standard_error, "wrote to standard error: \"x\""},
        {Fault::left_running, "left 1 process running"},
        {Fault::signal, "killed by signal 11 (Segmentation fault)"},
        {Fault::timeout, "timed out after 10 s"},
        {Fault::missing, "missing: \"/a/zarvin\""},
        {Fault::not_executable, "not executable: \"/a/lokett\" (Permission denied)"},
        {Fault::keeper, "ended the process that ran it (killed by signal 9 (Killed))"},
    };
    Plan plan;
    plan.builds = {{"a", "/a"}, {"b", "/b"}};
    for (const Contract &c : contracts())
        plan.programs.push_back(&c);
    plan.repeat = 3;
    Check s(plan);
    Figures figures = times_of(0.01, 0.005, 0, 1024);
    figures.voluntary_switches = 4;
    // Program p gets failed[p] in all three runs of build a, so the plan needs at least nine
    // programs.
    for (size_t p = 0; p < std::size(failed); ++p)
        for (size_t r = 0; r < 3; ++r) {
            s.add(p * 2, r, Verdict{failed[p].first, failed[p].second, {"detail " + std::to_string(p)}}, figures);
            // In b, the first is flaky and the rest pass.
            const bool crashed = p == 0 && r == 1;
            s.add(p * 2 + 1, r, crashed ? Verdict{Fault::signal, "killed by signal 6 (Aborted)", {}} : verdict_of(Fault::none),
                  figures);
        }
    s.conclude_all();
    const Check t = stored_again(s, "st");
    ASSERT_EQ(t.plan.builds.size(), 2U);
    // Every program is compared, those never run too.
    for (size_t p = 0; p < plan.programs.size(); ++p)
        for (size_t b = 0; b < 2; ++b) {
            const Cell &was = s.cell(p, b);
            const Cell &is = t.cell(p, b);
            EXPECT_EQ(is.verdict.fault, was.verdict.fault) << t.name(p, b);
            EXPECT_EQ(short_verdict(is), short_verdict(was)) << t.name(p, b);
            EXPECT_EQ(is.verdict.text, was.verdict.text) << t.name(p, b);
            EXPECT_EQ(is.verdict.details, was.verdict.details) << t.name(p, b);
        }
    EXPECT_EQ(t.cell(0, 1).verdict.fault, Fault::flaky);
    // failure keeps the failing run's own fault under the flaky verdict.
    EXPECT_EQ(t.cell(0, 1).failure.fault, Fault::signal);
    ASSERT_TRUE(t.cell(0, 1).runs.at(0).figures);
    // The four voluntary switches of each run survive the JSON.
    EXPECT_EQ(t.cell(0, 1).runs[0].figures->voluntary_switches, 4);
    // A check that ran to its end reads back with nothing cut short.
    EXPECT_TRUE(t.cut_short.empty());

    // Interrupted in its first round: a program not run, and the check read
    // back says how it ended.
    Plan one;
    one.builds = {{"c", "/c"}};
    for (const Contract &c : contracts())
        one.programs.push_back(&c);
    one.repeat = 20;
    Check cut(one);
    // Only program 0's first run ends; no round is complete.
    cut.add(0, 0, verdict_of(Fault::none), figures);
    cut.signal = SIGINT;
    // stop is set with signal; the JSON's stopped field reads interrupted.
    cut.stop = Check::Stop::interrupted;
    cut.conclude_all();
    const nlohmann::json stopped = nlohmann::json::parse(written("json", cut));
    EXPECT_EQ(stopped["stopped"], "interrupted");
    EXPECT_EQ(stopped["signal"], "SIGINT");
    const Check u = stored_again(cut, "cut");
    EXPECT_EQ(u.cell(0, 0).verdict.fault, Fault::none);
    EXPECT_EQ(u.cell(1, 0).verdict.fault, Fault::not_run);
    ASSERT_EQ(u.cut_short.size(), 1U);
    // Read back, the cut reports 0 rounds, the one run having ended no round.
    EXPECT_EQ(u.cut_short[0].how, "interrupted by SIGINT after 0 rounds");
}

TEST(Reports, JunitHasASuitePerBuild)
{
    std::string xml = written("junit", two_builds());
    // Each build is a testsuite with its index as id; tests counts its programs, failures the
    // failing ones.
    EXPECT_NE(xml.find("<testsuite name=\"release\" package=\"suite\" id=\"0\" tests=\"2\" failures=\"0\""),
              std::string::npos);
    EXPECT_NE(xml.find("<testsuite name=\"gcc-o0\" package=\"suite\" id=\"1\" tests=\"2\" failures=\"1\""),
              std::string::npos);
    EXPECT_NE(xml.find("<failure type=\"flaky\" message=\"flaky: failed 2 of 6 runs; run 2: wrong output\">"),
              std::string::npos);
}

} // namespace

namespace {

// The page for five builds of nine programs run twenty times stays small.
TEST(Reports, HtmlOfFiveBuildsOfTwentyRunsIsSmall)
{
    Plan plan;
    for (const char *label : {"release", "gcc-o0", "clang-release", "clang-o0", "sanitize"})
        plan.builds.push_back({label, std::string("/home/me/langsuite/build/") + label + "/bin"});
    for (const Contract &c : contracts())
        plan.programs.push_back(&c);
    plan.repeat = 20;
    Check s(plan);
    s.command = {"suite", "--repeat", "20", "--html", "check.html"};
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b) {
            std::vector<double> walls;
            std::vector<Fault> faults;
            for (size_t r = 0; r < 20; ++r) {
                // Wall times grow with b·p and, within a cell, by 0.01 ms · r².
                walls.push_back(0.0007 * static_cast<double>(1 + b * p) + 0.00001 * static_cast<double>(r * r));
                // Build 4 of program 2 fails at r = 0, 3, ..., 18: 7 of 20 runs, which the page
                // must report.
                faults.push_back(b == 4 && p == 2 && r % 3 == 0 ? Fault::wrong_output : Fault::none);
            }
            // Peak memory from 1200 to 1300 KiB, 10 KiB for each step of r_of.
            add_runs(s, p * 5 + b, walls, faults, static_cast<long>(1200 + 10 * r_of(p, b)));
        }
    const std::string page = written("html", s);
    // The whole page, five builds of every program at 20 runs, stays within 150,000 bytes.
    EXPECT_LE(page.size(), 150000U);
    EXPECT_NE(page.find("flaky: 7 of 20 runs failed"), std::string::npos);
}

// A chart's axis spans its data with a little room, not whole decades: runs
// of 10 to 290 ms are marked from 10 to 200 ms, logarithmically.
TEST(Reports, HtmlAxesFitTheirData)
{
    const std::string page = written("html", two_builds());
    // The first svg after the anchor of program 1, mardune.
    const size_t chart = page.find("<svg", page.find("id=\"p-1\"")); // mardune, the second program
    const std::string svg = page.substr(chart, page.find("</svg>", chart) - chart);
    std::string ticks;
    // Each tick label sits after middle">, its text running to the next '<'; the axis title
    // matches too and comes last.
    for (size_t at = svg.find("middle\">"); at != std::string::npos; at = svg.find("middle\">", at + 1))
        ticks += svg.substr(at + 8, svg.find('<', at) - at - 8) + " ";
    // The runs span 10 to 290 ms: ticks of 1, 2 and 5 per decade from 10 up to 200 ms, the last
    // below the data's top.
    EXPECT_EQ(ticks, "10 20 50 100 200 wall time (ms, logarithmic) ");
}

} // namespace
