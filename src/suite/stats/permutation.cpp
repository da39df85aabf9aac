// The permutation test of "x and y come from the same distribution", by the
// difference of their estimates, as SciPy's permutation_test computes it.
//
// Every split of the pooled runs is counted where there are few enough of
// them.  The minimum needs no count at all: which split it falls on is
// decided by the few smallest runs, so its distribution over every split
// has a closed form at any size.  Beyond, splits are drawn at random; a
// median's split is drawn only as far as its middle, from a count of the
// runs below it that is itself drawn at once.  A mean over many runs a side
// rests on the normal approximation to its permutation distribution.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <type_traits>

#include "random.h"
#include "stats.h"

namespace {

// Which sample each of the sorted pool's places is in: the bits of a number
// where the pool is small enough to count every split, bytes otherwise.
struct Bits {
    std::uint64_t bits;
    bool operator[](std::size_t i) const { return ((bits >> i) & 1) != 0; }
};
using Bytes = std::vector<char>;

// A sample's estimate as a sum, from a sorted pool of which in[i] says
// whether pool[i] is in the sample: its least value, the sum of all of it,
// or the sum of its middle one or two (the middle one twice when odd).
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
template <typename T>
T scaled(T sx, T sy, std::size_t nx, std::size_t ny, Estimator e)
{
    return e == Estimator::mean ? sy * static_cast<T>(nx) - sx * static_cast<T>(ny) : sy - sx;
}

template <typename T, typename Split>
T statistic(const std::vector<T> &pool, const Split &in, std::size_t nx, std::size_t ny, Estimator e)
{
    return scaled(sum_of(pool, in, false, nx, e), sum_of(pool, in, true, ny, e), nx, ny, e);
}

// The share of splits whose statistic is at least and at most the observed
// one, and of how many splits (0 where every split is weighed exactly).
struct Tally {
    double at_least = 0;
    double at_most = 0;
    std::uint64_t drawn = 0;
};

// The observed statistic's tolerance: in whole numbers a tie is exact;
// otherwise a statistic within a hair of the observed one counts as equal,
// as SciPy counts it.
template <typename T>
T hair(T observed)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::fabs(observed) * std::numeric_limits<T>::epsilon() * 100;
    return 0;
}

// Every choice of ny of the n places, in the order of the bits of a number
// with ny of them set (Gosper's hack).
template <typename T>
Tally every_split(const std::vector<T> &pool, T observed, std::size_t nx, std::size_t ny, Estimator e)
{
    const T gamma = hair(observed);
    Tally t;
    std::uint64_t splits = 0;
    std::uint64_t mask = (std::uint64_t{1} << ny) - 1;
    const std::uint64_t end = std::uint64_t{1} << (nx + ny);
    while (mask < end) {
        const T v = statistic(pool, Bits{mask}, nx, ny, e);
        t.at_least += v >= observed - gamma ? 1 : 0;
        t.at_most += v <= observed + gamma ? 1 : 0;
        ++splits;
        const std::uint64_t low = mask & (~mask + 1);
        const std::uint64_t ripple = mask + low;
        mask = (((ripple ^ mask) >> 2) / low) | ripple;
    }
    t.at_least /= static_cast<double>(splits);
    t.at_most /= static_cast<double>(splits);
    return t;
}

// A mean's statistic over every split, counted by halves: y's sum is that
// of a part of the pool's first half and a part of its second, so for each
// size of the first part the sums of the parts are listed, sorted, and the
// pairs that reach the observed sum counted by search, where going through
// every split would take a thousand times as long.  The statistic is y's
// sum times the pool's size less the pool's sum times y's size.
template <typename T>
Tally every_split_by_halves(const std::vector<T> &pool, T observed, std::size_t nx, std::size_t ny)
{
    const T gamma = hair(observed);
    const std::size_t n = nx + ny;
    const std::size_t half = n / 2;
    // The sums of every part of pool[from, to), by the part's size.
    auto sums = [&pool](std::size_t from, std::size_t to) {
        const std::size_t size = to - from;
        std::vector<std::vector<T>> by_size(size + 1);
        for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << size); ++mask) {
            T sum = 0;
            for (std::size_t i = 0; i < size; ++i)
                sum += ((mask >> i) & 1) != 0 ? pool[from + i] : 0;
            by_size[static_cast<std::size_t>(__builtin_popcountll(mask))].push_back(sum);
        }
        for (std::vector<T> &v : by_size)
            std::sort(v.begin(), v.end());
        return by_size;
    };
    const auto first = sums(0, half);
    const auto second = sums(half, n);
    T total = 0;
    for (T v : pool)
        total += v;
    const auto size = static_cast<T>(n);
    const T shift = total * static_cast<T>(ny);
    double at_least = 0;
    double at_most = 0;
    double splits = 0;
    for (std::size_t k = 0; k <= std::min(ny, half); ++k) {
        if (ny - k > n - half)
            continue;
        const std::vector<T> &b = second[ny - k];
        for (T a : first[k]) {
            // The parts b of the second half with (a + b) * n - shift
            // within a hair of the observed statistic or beyond it.
            const auto low = std::partition_point(b.begin(), b.end(), [&](T v) {
                return (a + v) * size - shift < observed - gamma;
            });
            const auto high = std::partition_point(b.begin(), b.end(), [&](T v) {
                return (a + v) * size - shift <= observed + gamma;
            });
            at_least += static_cast<double>(b.end() - low);
            at_most += static_cast<double>(high - b.begin());
            splits += static_cast<double>(b.size());
        }
    }
    return {at_least / splits, at_most / splits, 0};
}

// The minimum over every split, weighed: the smallest run is y's with
// chance ny/n, and then x's least is the k-th run with the chance that the
// k runs below it are all y's; and the other way round.
template <typename T>
Tally minimum_split(const std::vector<T> &pool, T observed, std::size_t nx, std::size_t ny)
{
    const T gamma = hair(observed);
    const std::size_t n = nx + ny;
    Tally t;
    auto add = [&](T v, double chance) {
        t.at_least += v >= observed - gamma ? chance : 0;
        t.at_most += v <= observed + gamma ? chance : 0;
    };
    for (bool y_first : {true, false}) {
        const std::size_t first = y_first ? ny : nx; // the sample the smallest run is in
        const std::size_t other = n - first;
        double below = 1; // the chance that places 0 to k - 1 are all the first sample's
        for (std::size_t k = 1; k < n && k <= first && below > 0; ++k) {
            below *= static_cast<double>(first - (k - 1)) / static_cast<double>(n - (k - 1));
            const double chance = below * static_cast<double>(other) / static_cast<double>(n - k);
            add(y_first ? pool[0] - pool[k] : pool[k] - pool[0], chance);
        }
    }
    return t;
}

// The count of y's among the first m places of a split drawn at random
// (hypergeometric), by inversion outward from its most likely value.
std::size_t y_below(Random &random, std::size_t n, std::size_t ny, std::size_t m)
{
    const std::size_t least = m > n - ny ? m - (n - ny) : 0;
    const std::size_t most = std::min(m, ny);
    auto log_choose = [](double a, double b) { return std::lgamma(a + 1) - std::lgamma(b + 1) - std::lgamma(a - b + 1); };
    const auto dn = static_cast<double>(n);
    const auto dy = static_cast<double>(ny);
    const auto dm = static_cast<double>(m);
    const std::size_t mode = std::clamp(static_cast<std::size_t>((dm + 1) * (dy + 1) / (dn + 2)), least, most);
    const auto dk = static_cast<double>(mode);
    const double at_mode = std::exp(log_choose(dy, dk) + log_choose(dn - dy, dm - dk) - log_choose(dn, dm));
    // The chance of k + 1 over that of k.
    auto up = [&](std::size_t k) {
        const auto d = static_cast<double>(k);
        return (dy - d) * (dm - d) / ((d + 1) * (dn - dy - dm + d + 1));
    };
    double u = random.uniform() - at_mode;
    if (u < 0)
        return mode;
    std::size_t lo = mode;
    std::size_t hi = mode;
    double p_lo = at_mode;
    double p_hi = at_mode;
    while (lo > least || hi < most) {
        if (hi < most) {
            p_hi *= up(hi++);
            if ((u -= p_hi) < 0)
                return hi;
        }
        if (lo > least) {
            p_lo /= up(--lo);
            if ((u -= p_lo) < 0)
                return lo;
        }
    }
    return mode; // what rounding left over
}

// Where a split drawn at random stands as its places are taken in order:
// how many of each sample's runs it has passed, and the sum of each one's
// middle run or two.
template <typename T>
struct Middles {
    std::size_t nx, ny;
    std::size_t xs = 0, ys = 0;
    T sx = 0, sy = 0;

    void take(bool y, T v)
    {
        std::size_t &k = y ? ys : xs;
        const std::size_t size = y ? ny : nx;
        T &sum = y ? sy : sx;
        sum += k == (size - 1) / 2 ? v : 0;
        sum += k == size / 2 ? v : 0;
        ++k;
    }
    bool done() const { return ys > ny / 2 && xs > nx / 2; }
};

// Takes places from to to of a split drawn at random, y_left of which are
// y's, each y's with the chance of the y's left among the places left,
// until both middles are passed.
template <typename T>
void walk(Random &random, const std::vector<T> &pool, std::size_t from, std::size_t to, std::size_t y_left,
          Middles<T> &m)
{
    for (std::size_t i = from; i < to && !m.done(); ++i) {
        const bool y = random.below(to - i) < y_left;
        y_left -= y ? 1 : 0;
        m.take(y, pool[i]);
    }
}

// A median's statistic on a split drawn at random.  Either middle lies
// within five standard deviations of the pool's middle; below that place,
// only the count of y's is drawn, and the places themselves only where a
// middle lies among them after all.
template <typename T>
T median_split(Random &random, const std::vector<T> &pool, std::size_t nx, std::size_t ny)
{
    const std::size_t n = nx + ny;
    // The standard deviation of the place of the smaller sample's middle,
    // from that of the count of its runs below the pool's middle.
    const double half = static_cast<double>(n) / 2;
    const auto small = static_cast<double>(std::min(nx, ny));
    const auto large = static_cast<double>(std::max(nx, ny));
    const double spread = half * std::sqrt(large / (small * static_cast<double>(n - 1)));
    const double start = half - 5 * spread;
    const std::size_t jump = start > 0 ? static_cast<std::size_t>(start) : 0;
    const std::size_t below = jump > 0 ? y_below(random, n, ny, jump) : 0;
    Middles<T> m{nx, ny};
    if (below > (ny - 1) / 2 || jump - below > (nx - 1) / 2) {
        walk(random, pool, 0, jump, below, m);
    } else {
        m.ys = below;
        m.xs = jump - below;
    }
    walk(random, pool, jump, n, ny - below, m);
    return scaled(m.sx, m.sy, nx, ny, Estimator::median);
}

// Up to this many runs in all, a median's statistic is weighed over every
// split by where the middles fall (below); past it, splits are drawn.
constexpr std::size_t middles_counted_most = 40;

// Where the middle runs of y and of x lie in the sorted pool, and the
// share of every split that puts them there.
struct MiddlePlaces {
    std::uint8_t y_low, y_high, x_low, x_high;
    double share;
};

// A median's statistic depends on the split only through the places of the
// samples' middle runs, and the splits that put them at given places are
// counted as paths: the count of y's among the first i places rises by one
// at each y, and each middle fixes it at its place, so the splits are
// the product of the ways between those places.  Worked out once for each
// pair of sizes, whatever the runs.
std::vector<MiddlePlaces> middle_places(std::size_t nx, std::size_t ny)
{
    const std::size_t n = nx + ny;
    // C(a, b), exact in a double this far.
    std::vector<std::vector<double>> c(n + 1, std::vector<double>(n + 1, 0));
    for (std::size_t a = 0; a <= n; ++a) {
        c[a][0] = 1;
        for (std::size_t b = 1; b <= a; ++b)
            c[a][b] = c[a - 1][b - 1] + (b < a ? c[a - 1][b] : 0);
    }
    // A fixed step at a place: the count of y's before it, and whether it
    // is a y.
    struct Step {
        std::size_t at, before;
        bool y;
    };
    const auto ways = [&](std::array<Step, 4> steps, std::size_t count) {
        // In the order of their places: four at most, sorted by insertion.
        for (std::size_t i = 1; i < count; ++i)
            for (std::size_t j = i; j > 0 && steps[j].at < steps[j - 1].at; --j)
                std::swap(steps[j], steps[j - 1]);
        double w = 1;
        std::size_t place = 0;
        std::size_t ys = 0;
        for (std::size_t i = 0; i < count && w > 0; ++i) {
            const Step &s = steps[i];
            if (s.before < ys || s.before - ys > s.at - place)
                return 0.0;
            w *= c[s.at - place][s.before - ys];
            place = s.at + 1;
            ys = s.before + (s.y ? 1 : 0);
        }
        if (ys > ny || ny - ys > n - place)
            return 0.0;
        return w * c[n - place][ny - ys];
    };
    const double all = c[n][ny];
    // The ranks of each sample's middles, the same where its size is odd.
    const std::size_t ylo = (ny - 1) / 2;
    const std::size_t yhi = ny / 2;
    const std::size_t xlo = (nx - 1) / 2;
    const std::size_t xhi = nx / 2;
    const bool y_two = yhi != ylo;
    const bool x_two = xhi != xlo;
    std::vector<MiddlePlaces> places;
    // y's middles at a and b, x's at p and q: one place each where the
    // sample's size is odd.
    for (std::size_t a = ylo; a < n; ++a)
        for (std::size_t b = y_two ? a + 1 : a; b < (y_two ? n : a + 1); ++b)
            for (std::size_t p = xlo; p < n; ++p)
                for (std::size_t q = x_two ? p + 1 : p; q < (x_two ? n : p + 1); ++q) {
                    if (p == a || p == b || q == a || q == b)
                        continue;
                    // The count of y's before each: a y middle's is its
                    // rank; an x middle's, its place less its rank.
                    std::array<Step, 4> steps{};
                    std::size_t count = 0;
                    steps[count++] = {a, ylo, true};
                    if (y_two)
                        steps[count++] = {b, yhi, true};
                    steps[count++] = {p, p - xlo, false};
                    if (x_two)
                        steps[count++] = {q, q - xhi, false};
                    const double w = ways(steps, count);
                    if (w > 0)
                        places.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                          static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(q), w / all});
                }
    return places;
}

// The places of the middles for a pair of sizes, worked out at the first
// comparison that needs them and kept for the rest, which may ask at once.
const std::vector<MiddlePlaces> &middle_places_kept(std::size_t nx, std::size_t ny)
{
    static std::mutex guard;
    static std::map<std::pair<std::size_t, std::size_t>, std::vector<MiddlePlaces>> kept;
    const std::lock_guard lock(guard);
    auto [at, added] = kept.try_emplace({nx, ny});
    if (added)
        at->second = middle_places(nx, ny);
    return at->second;
}

// A median's statistic over every split, weighed by the places of the
// middles.
template <typename T>
Tally median_every_split(const std::vector<T> &pool, T observed, std::size_t nx, std::size_t ny)
{
    const T gamma = hair(observed);
    Tally t;
    for (const MiddlePlaces &m : middle_places_kept(nx, ny)) {
        const T v = (pool[m.y_low] + pool[m.y_high]) - (pool[m.x_low] + pool[m.x_high]);
        t.at_least += v >= observed - gamma ? m.share : 0;
        t.at_most += v <= observed + gamma ? m.share : 0;
    }
    return t;
}

// Splits drawn at random.
template <typename T>
Tally random_splits_of(const std::vector<T> &pool, T observed, std::size_t nx, std::size_t ny, Estimator e,
                       std::uint64_t seed)
{
    const T gamma = hair(observed);
    const std::size_t n = nx + ny;
    Random random(seed);
    std::vector<std::size_t> places(n);
    Bytes split(n);
    Tally t;
    for (std::size_t r = 0; r < random_splits; ++r) {
        T v = 0;
        if (e == Estimator::median) {
            v = median_split(random, pool, nx, ny);
        } else {
            std::iota(places.begin(), places.end(), 0);
            std::fill(split.begin(), split.end(), 0);
            for (std::size_t i = 0; i < ny; ++i) {
                std::swap(places[i], places[i + random.below(n - i)]);
                split[places[i]] = 1;
            }
            v = statistic(pool, split, nx, ny, e);
        }
        t.at_least += v >= observed - gamma ? 1 : 0;
        t.at_most += v <= observed + gamma ? 1 : 0;
    }
    t.drawn = random_splits;
    return t;
}

// The values in millionths as whole numbers, where each is one to within a
// hair: as the reports carry times (to the microsecond) and memory (KiB).
std::optional<std::vector<std::int64_t>> whole_millionths(const std::vector<double> &values)
{
    std::vector<std::int64_t> v;
    for (double x : values) {
        const double millionths = x * 1e6;
        if (!(std::fabs(millionths) < 1e15) || std::fabs(millionths - std::round(millionths)) > 1e-3)
            return std::nullopt;
        v.push_back(std::llround(millionths));
    }
    return v;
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

template <typename T>
Tally tally(const std::vector<T> &pool, const Bytes &observed_split, std::size_t nx, std::size_t ny, Estimator e,
            std::uint64_t seed)
{
    const T observed = statistic(pool, observed_split, nx, ny, e);
    if (e == Estimator::minimum)
        return minimum_split(pool, observed, nx, ny);
    const std::size_t n = nx + ny;
    if (n < 64 && choose(n, ny, exact_splits) <= exact_splits)
        return every_split(pool, observed, nx, ny, e);
    if (e == Estimator::mean && n <= exact_pool)
        return every_split_by_halves(pool, observed, nx, ny);
    if (e == Estimator::median && n <= middles_counted_most)
        return median_every_split(pool, observed, nx, ny);
    return random_splits_of(pool, observed, nx, ny, e, seed);
}

// The normal approximation to the permutation distribution of a difference
// of means: centred on 0, with the variance of a sample drawn without
// replacement from the pool.
double normal_p(std::span<const double> x, std::span<const double> y)
{
    const auto nx = static_cast<double>(x.size());
    const auto ny = static_cast<double>(y.size());
    const double n = nx + ny;
    double sum = 0;
    for (std::span<const double> s : {x, y})
        for (double v : s)
            sum += v;
    const double mean = sum / n;
    double squares = 0;
    double sx = 0;
    double sy = 0;
    for (double v : x) {
        squares += (v - mean) * (v - mean);
        sx += v;
    }
    for (double v : y) {
        squares += (v - mean) * (v - mean);
        sy += v;
    }
    const double sd = std::sqrt(squares / (n - 1) * (1 / nx + 1 / ny));
    const double d = sy / ny - sx / nx;
    return sd > 0 ? std::min(1.0, std::erfc(std::fabs(d) / sd / std::sqrt(2.0))) : 1;
}

} // namespace

bool normal_test(std::size_t nx, std::size_t ny, Estimator e)
{
    return e == Estimator::mean && std::min(nx, ny) >= normal_from;
}

double permutation_p(std::span<const double> x, std::span<const double> y, Estimator e)
{
    const std::size_t nx = x.size();
    const std::size_t ny = y.size();
    if (nx == 0 || ny == 0)
        return 1;
    if (normal_test(nx, ny, e))
        return normal_p(x, y);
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
    const std::uint64_t seed = seed_of(x, y);
    const std::optional<std::vector<std::int64_t>> whole = whole_millionths(pool);
    const Tally t = whole ? tally(*whole, in, nx, ny, e, seed) : tally(pool, in, nx, ny, e, seed);
    if (t.drawn == 0)
        return std::min(1.0, 2 * std::min(t.at_least, t.at_most));
    // Drawn at random, the observed split counts once more, as SciPy's
    // adjustment for random resamples has it.
    const double drawn = static_cast<double>(t.drawn);
    return std::min(1.0, 2 * (std::min(t.at_least, t.at_most) + 1) / (drawn + 1));
}
