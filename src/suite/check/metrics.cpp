#include "metrics.h"

#include <cstdio>

namespace {

// How each metric's runs are summed up, and the least difference that
// counts, chosen from checks of a build against an identical copy of itself
// on a shared machine (docs/suite.md).
//
// Wall time by the fastest run: on a shared machine noise only adds time,
// and for minutes at a time to most of the runs, so that only the fastest
// are the program's own cost.  CPU time (user time, exec_time as LLVM's
// test-suite records it) by the mean: a short program's CPU time is sampled
// by the clock's tick, run by run all or nothing, and only the mean of the
// samples is true to it; the system time beside it is recorded, and the
// text report's "cpu" column adds it.  Peak memory by the median: where
// address randomisation puts things moves it either way.
//
// Instructions are counted, by a counter that runs the program (the
// launcher), the same on every run (a cell whose runs differ says so): a
// difference of 0.5% is real, below the 1% that tools gating CI on counts
// use, and far above what two identical programs counted anywhere differ
// by, which is nothing.  Code size is read from the program's file, once:
// the bytes of its executable sections, any change of which is real.
//
// Across calls nothing holds the machine alike, and a same build's figures
// lie further apart: the fastest run of a program that starts and ends in a
// millisecond by up to a quarter of a millisecond, a 30 ms program's CPU
// time by 4%, its wall time by 4% where neither call waited for the
// processor (cell.h) and by half where one did.  So across calls a wall time
// counts from 15% or 0.5 ms, CPU time from 15% or 2 ms.
constexpr MetricInfo table[] = {
    {Metric::wall_time, "wall_time", "wall time", "wall", Unit::time, Source::run, true, Compared::tested,
     Estimator::minimum, {0.05, 0.00015}, {0.15, 0.0005}, "slower", "faster", "slower", true, true, std::nullopt, 2,
     true, false},
    {Metric::exec_time, "exec_time", "CPU time", "cpu", Unit::time, Source::run, true, Compared::tested,
     Estimator::mean, {0.10, 0.002}, {0.15, 0.002}, "slower", "faster", nullptr, false, true, Metric::sys_time, 0,
     false, false},
    {Metric::sys_time, "sys_time", "system time", "sys", Unit::time, Source::run, true, Compared::no, Estimator::mean,
     {0.10, 0.002}, {0.15, 0.002}, "slower", "faster", nullptr, false, false, std::nullopt, 1, false, false},
    {Metric::peak_rss_kib, "peak_rss_kib", "peak memory", "peak", Unit::memory, Source::run, true, Compared::tested,
     Estimator::median, {0.10, 256}, {0.10, 256}, "larger", "smaller", "larger", true, true, std::nullopt, 3, false,
     false},
    {Metric::instructions, "instructions", "instructions", "instructions", Unit::count, Source::counter, false,
     Compared::exactly, Estimator::median, {0.005, 0}, {0.005, 0}, "more", "fewer", "slower", true, true,
     std::nullopt, 4, false, true},
    {Metric::code_size, "code_size", "code size", "code", Unit::bytes, Source::file, false, Compared::exactly,
     Estimator::median, {0, 0}, {0, 0}, "larger", "smaller", nullptr, false, false, std::nullopt, 5, false, false},
};
static_assert(std::size(table) == metric_count);

// Thousands apart, as people write them: 128,620.
std::string grouped(const std::string &digits)
{
    std::string t;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            t.push_back(',');
        t.push_back(digits[i]);
    }
    return t;
}

} // namespace

std::span<const MetricInfo> metric_table()
{
    return table;
}

const MetricInfo &metric_info(Metric m)
{
    return table[static_cast<std::size_t>(m)];
}

const MetricInfo *metric_keyed(std::string_view key)
{
    for (const MetricInfo &i : table)
        if (key == i.key)
            return &i;
    return nullptr;
}

PerMetric<MinEffect> default_effects(bool across)
{
    PerMetric<MinEffect> e{};
    for (const MetricInfo &i : table)
        e[static_cast<std::size_t>(i.metric)] = across ? i.across : i.effect;
    return e;
}

const char *estimator_words(Estimator e)
{
    switch (e) {
    case Estimator::minimum: return "minimum";
    case Estimator::mean: return "mean";
    case Estimator::median: break;
    }
    return "median";
}

std::string time_text(double seconds)
{
    // Three digits or more, never wider than "9999 ms", so that a column of
    // them stays aligned.
    const double ms = seconds * 1000;
    char buf[32];
    if (ms >= 9999.5)
        std::snprintf(buf, sizeof buf, seconds >= 99.95 ? "%.0f s" : "%.1f s", seconds);
    else
        std::snprintf(buf, sizeof buf, ms >= 99.95 ? "%.0f ms" : ms >= 9.995 ? "%.1f ms" : "%.2f ms", ms);
    return buf;
}

std::string memory_text(long kib)
{
    const double mib = static_cast<double>(kib) / 1024;
    char buf[32];
    // Never wider than "999.9 MiB", so that a column of them stays aligned.
    if (mib >= 1023.5)
        std::snprintf(buf, sizeof buf, "%.1f GiB", mib / 1024);
    else
        std::snprintf(buf, sizeof buf, mib >= 999.95 ? "%.0f MiB" : "%.1f MiB", mib);
    return buf;
}

std::string count_text(double n)
{
    char buf[32];
    if (n >= 999.5e6)
        std::snprintf(buf, sizeof buf, "%.3g G", n / 1e9);
    else if (n >= 999.5e3)
        std::snprintf(buf, sizeof buf, "%.3g M", n / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.0f", n);
    if (n >= 999.5e3)
        return buf;
    return grouped(buf);
}

std::string bytes_text(double n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return grouped(buf) + " B";
}

std::string figure_text(double value, Metric m)
{
    switch (metric_info(m).unit) {
    case Unit::time: return time_text(value);
    case Unit::memory: return memory_text(std::lround(value));
    case Unit::bytes: return bytes_text(value);
    case Unit::count: break;
    }
    return count_text(value);
}

std::string effect_text(const MinEffect &e, Metric m)
{
    if (e.relative == 0 && e.absolute == 0)
        return "any difference";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g%%", e.relative * 100);
    std::string t = buf;
    if (e.absolute > 0) {
        switch (metric_info(m).unit) {
        case Unit::time: std::snprintf(buf, sizeof buf, " or %g ms", e.absolute * 1000); break;
        case Unit::memory: std::snprintf(buf, sizeof buf, " or %g KiB", e.absolute); break;
        case Unit::count: std::snprintf(buf, sizeof buf, " or %g", e.absolute); break;
        case Unit::bytes: std::snprintf(buf, sizeof buf, " or %g B", e.absolute); break;
        }
        t += buf;
    }
    return t;
}
