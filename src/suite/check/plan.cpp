/*
 * Turns a plan into its order of runs, the build each build is compared with, the rounds at which
 * runs are looked at, and default labels for build folders. cell maps a step to a cell with a
 * shuffle of the live builds that is seeded by round and program. reference_of pairs builds by
 * processor. default_labels names each folder by the shortest tail of its path that no other
 * folder shares.
 */
#include "plan.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "random.h"

namespace {

// The parts of a path, and a trailing "bin" dropped where others precede it.
std::vector<std::string> parts(const std::string &path)
{
    // Empty parts, from a leading or doubled slash, are skipped: "/opt//x/bin" gives opt and x,
    // while "/bin" keeps its lone "bin".
    std::vector<std::string> v;
    size_t at = 0;
    while (at < path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > at)
            v.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    if (v.size() > 1 && v.back() == "bin")
        v.pop_back();
    return v;
}

// The last k parts, or all where there are fewer, joined.  Parts hold no
// slash, so tails of different lengths never match.
std::string tail(const std::vector<std::string> &p, size_t k)
{
    std::string s;
    for (size_t i = p.size() > k ? p.size() - k : 0; i < p.size(); ++i)
        s += (s.empty() ? "" : "/") + p[i];
    return s;
}

} // namespace

std::vector<Metric> Plan::compared() const
{
    std::vector<Metric> v;
    for (Metric m : metrics)
        if (metric_info(m).compared != Compared::no)
            v.push_back(m);
    return v;
}

void Plan::add_metric(Metric m)
{
    if (std::find(metrics.begin(), metrics.end(), m) != metrics.end())
        return;
    metrics.push_back(m);
    // Sorting by the enum keeps metrics in the table's order, whatever order cells reveal them in.
    std::sort(metrics.begin(), metrics.end());
}

std::size_t Plan::live_builds() const
{
    std::size_t n = 0;
    for (const Build &b : builds)
        n += b.stored ? 0 : 1;
    return n;
}

std::size_t Plan::cell(std::size_t step) const
{
    std::vector<std::size_t> live;
    for (std::size_t b = 0; b < builds.size(); ++b)
        if (!builds[b].stored)
            live.push_back(b);
    // Needs at least one live build and one program. Example: three builds with build 1 stored,
    // and four programs. Then live is 0 and 2, there are eight live cells, and step 13 is round 1,
    // within 5, program 2. The result is cell 2 × 3 + order[1].
    const std::size_t n = live.size();
    const std::size_t within = step % live_cells();
    const std::size_t program = within / n;
    // A Fisher-Yates shuffle of the builds, seeded by the round and the
    // program.
    Random random((static_cast<std::uint64_t>(round(step)) << 32) ^ program);
    std::vector<std::size_t> order = live;
    for (std::size_t i = n; i > 1; --i)
        std::swap(order[i - 1], order[random.next() % i]);
    return program * builds.size() + order[within % n];
}

Status Plan::set_reference(const std::string &label)
{
    // Reset first, so after an unknown label the first build stays the reference.
    reference = 0;
    if (label.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < builds.size(); ++i)
        if (builds[i].label == label) {
            reference = i;
            return std::nullopt;
        }
    std::string known;
    for (const Build &b : builds)
        known += (known.empty() ? "" : ", ") + b.label;
    return Error{"--reference " + label + " names no build; the builds are " + known, 0, "Try 'suite --help'."};
}

std::size_t Plan::reference_of(std::size_t build) const
{
    const std::string &target = builds[build].target;
    const std::string &theirs = builds[reference].target;
    if (across_processors || target.empty() || theirs.empty() || target == theirs)
        return reference;
    // This search stops at the first build sharing build's target, possibly build itself, which
    // then counts as a reference.
    for (std::size_t i = 0; i < builds.size(); ++i)
        if (builds[i].target == target)
            return i;
    return reference;
}

bool Plan::processors_differ() const
{
    for (const Build &b : builds)
        if (!b.target.empty() && !builds[reference].target.empty() && b.target != builds[reference].target)
            return true;
    return false;
}

std::vector<std::size_t> Plan::looks() const
{
    const auto last = static_cast<std::size_t>(repeat);
    std::vector<std::size_t> v;
    if (until_decided)
        for (std::size_t r = 5; r < last; r *= 2)
            v.push_back(r);
    v.push_back(last);
    return v;
}

std::vector<std::string> default_labels(const std::vector<std::string> &paths)
{
    std::vector<std::vector<std::string>> p;
    p.reserve(paths.size());
    for (const std::string &path : paths)
        p.push_back(parts(path));
    std::vector<std::string> labels;
    for (size_t i = 0; i < paths.size(); ++i) {
        // A folder whose parts all end another's is called by its whole path.
        std::string label = paths[i].empty() ? "/" : paths[i];
        // Example: "/a/x/bin" and "/b/x" both end in "x" at k = 1 and differ at k = 2, so they are
        // labelled "a/x" and "b/x". For "/x" beside "/a/x", k only reaches 1, where both give "x",
        // so "/x" keeps its whole path.
        for (size_t k = 1; k <= p[i].size(); ++k) {
            std::string mine = tail(p[i], k);
            bool unique = true;
            for (size_t j = 0; j < paths.size() && unique; ++j)
                unique = j == i || tail(p[j], k) != mine;
            if (unique) {
                label = mine;
                break;
            }
        }
        labels.push_back(label);
    }
    return labels;
}

std::string limit_number(double seconds)
{
    char buf[32];
    // %g drops trailing zeros: 10 gives "10", 0.5 gives "0.5".
    std::snprintf(buf, sizeof buf, "%g", seconds);
    return buf;
}

std::string limit_text(double seconds)
{
    return limit_number(seconds) + " s";
}
