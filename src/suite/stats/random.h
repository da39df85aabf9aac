// A small, fast generator (splitmix64) with the draws the statistics and
// the plan need.  It is seeded by whoever uses it, from the data it works
// on, so that the same runs give the same figures in every check.
#ifndef SUITE_RANDOM_H
#define SUITE_RANDOM_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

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

    // Uniform in [0, n), 0 < n < 2^32, without the bias of a plain modulo:
    // the high half of a product, drawn again where it would favour a value
    // (Lemire's method).
    std::size_t below(std::size_t n)
    {
        const auto bound = static_cast<std::uint32_t>(n);
        std::uint64_t m = (next() >> 32) * bound;
        if (static_cast<std::uint32_t>(m) < bound) {
            const std::uint32_t threshold = static_cast<std::uint32_t>(0 - bound) % bound;
            while (static_cast<std::uint32_t>(m) < threshold)
                m = (next() >> 32) * bound;
        }
        return static_cast<std::size_t>(m >> 32);
    }

    // Uniform in (0, 1), never 0 or 1.
    double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }

    // Standard normal (the polar method; the second value is dropped, so
    // that a draw depends on nothing kept between calls).
    double normal()
    {
        for (;;) {
            const double u = 2 * uniform() - 1;
            const double v = 2 * uniform() - 1;
            const double s = u * u + v * v;
            if (s < 1)
                return u * std::sqrt(-2 * std::log(s) / s);
        }
    }

    // Gamma with the given shape, at least 1, and scale 1 (Marsaglia and
    // Tsang's method).
    double gamma(double shape)
    {
        const double d = shape - 1.0 / 3;
        const double c = 1 / std::sqrt(9 * d);
        for (;;) {
            double x = 0;
            double v = 0;
            do {
                x = normal();
                v = 1 + c * x;
            } while (v <= 0);
            v = v * v * v;
            const double u = uniform();
            if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v))
                return d * v;
        }
    }

    // Beta(a, b), a and b at least 1.
    double beta(double a, double b)
    {
        const double x = gamma(a);
        return x / (x + gamma(b));
    }

private:
    std::uint64_t state_;
};

// A seed made from two samples, in the order given (FNV-1a over their
// bits, each sample closed by a mark of its own): the same runs give the
// same draws.
inline std::uint64_t seed_of(std::span<const double> a, std::span<const double> b)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::span<const double> s : {a, b}) {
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

#endif
