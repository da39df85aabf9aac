#include "model.h"

#include <algorithm>
#include <cstdio>

#include "words.h"

namespace {

std::vector<Finding> findings(const Check &s)
{
    std::vector<Finding> f;
    for (auto [p, b] : s.failures())
        f.push_back({p, b, std::nullopt});
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        for (size_t p = 0; p < s.plan.programs.size(); ++p)
            for (Metric m : s.plan.compared()) {
                const auto &c = s.cell(p, b).compared[static_cast<size_t>(m)];
                if (c && (c->verdict == Difference::higher || c->verdict == Difference::lower))
                    f.push_back({p, b, m});
            }
    return f;
}

size_t undecided(const Check &s)
{
    size_t n = 0;
    for (const Cell &c : s.cells)
        for (const auto &cmp : c.compared)
            n += cmp && cmp->verdict == Difference::undecided ? 1 : 0;
    return n;
}

// The words for a real difference of the metrics, each once ("slower,
// faster, larger, smaller"), and their minimum effects ("wall time 5% or
// 0.15 ms, ...").
void marks_and_effects(const Check &s, const std::vector<Metric> &metrics, std::string &marks, std::string &effects)
{
    for (Metric m : metrics) {
        const MetricInfo &i = metric_info(m);
        effects += std::string(effects.empty() ? "" : ", ") + i.words + " " +
                   effect_text(s.min_effects[static_cast<size_t>(m)], m);
        for (const char *word : {i.higher, i.lower})
            if ((", " + marks + ",").find(", " + std::string(word) + ",") == std::string::npos)
                marks += (marks.empty() ? "" : ", ") + std::string(word);
    }
}

// What the tables show of measured metrics: estimates of noisy runs, tested
// and with intervals.
void measured_legend(const Check &s, const std::vector<Metric> &measured, std::vector<Legend> &l)
{
    const std::string family = std::to_string(s.family());
    const size_t looks = s.plan.looks_spent();
    char level[32];
    std::snprintf(level, sizeof level, "%.4g%%", interval_level(s.family(), s.alpha_spent()) * 100);
    std::string effects;
    std::string marks;
    marks_and_effects(s, measured, marks, effects);
    const MetricInfo &first = metric_info(measured.front());
    const std::string spent = looks == 1 ? "0.05" : "0.05/" + std::to_string(looks) + " for each of " +
                                                        std::to_string(looks) + " looks at the runs";
    const std::vector<Legend> clauses = {
        {"\u00b16%", "half the interquartile range of the runs, over their median (>99%: more)", true},
        {"1.29x", "the estimate over the reference's; where it is lower, the reference's over it (530x faster)", true},
        {"[low, high]", std::string("the ratio's ") + level + " interval (bootstrap; " + spent + ", over a build's " +
                            family + " comparisons)",
         true},
        {marks,
         "a real difference, by more than the minimum effect (" + effects +
             "): the whole interval, or the estimate where a permutation test rejects (Holm's step-down at " + spent +
             ")",
         false},
        {"~", "the same, the whole interval within it", false},
        {"?",
         std::string("undecided; ") + first.higher + "?, " + first.lower +
             "? and the like: undecided, the estimate beyond the minimum effect that way",
         false},
    };
    l.insert(l.end(), clauses.begin(), clauses.end());
    bool across = false;
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        across = across || s.across_calls(b);
    if (across) {
        std::string wider;
        for (Metric m : measured)
            wider += std::string(wider.empty() ? "" : ", ") + metric_info(m).words + " " +
                     effect_text(s.across_effects[static_cast<size_t>(m)], m);
        l.push_back({"across calls",
                     "nothing holds the machine alike between two calls, so there a difference is real only beyond "
                     "larger minimum effects (" + wider + "), chosen from checks of one build against its own stored check",
                     false});
    }
    bool few = false;
    bool waited = false;
    for (const Cell &c : s.cells)
        for (const auto &cmp : c.compared) {
            few = few || (cmp && too_few_runs(*cmp));
            waited = waited || (cmp && cmp->set_aside);
        }
    if (waited)
        l.push_back({"waited", "across calls, undecided: on one side even the fastest run waited for the processor, "
                               "so its wall time is the machine's, not the program's",
                     false});
    if (few)
        l.push_back({"too few runs", "fewer than " + std::to_string(fewest_runs) +
                                         " runs a side: no test and no interval, so undecided",
                     false});
}

// What the tables show of counted metrics: counts, the same on every run,
// compared by their ratio alone.
void counted_legend(const Check &s, const std::vector<Metric> &counted, std::vector<Legend> &l)
{
    std::string effects;
    std::string marks;
    marks_and_effects(s, counted, marks, effects);
    l.push_back({"1.29x", "the count over the reference's; where it is lower, the reference's over it", true});
    if (std::any_of(s.cells.begin(), s.cells.end(), [](const Cell &c) { return c.whole_process; }))
        l.push_back({"(whole)", "counted from the program's start, for want of a main to count from", true});
    if (std::any_of(s.cells.begin(), s.cells.end(),
                    [](const Cell &c) { return std::any_of(c.varies.begin(), c.varies.end(), [](bool v) { return v; }); }))
        l.push_back({"\u2260", "the runs' counts differ", true});
    l.push_back({marks,
                 "a real difference, by more than the minimum effect (" + effects +
                     "): counts have no noise, so no test and no interval",
                 false});
    l.push_back({"~", "the same, within the minimum effect", false});
}

std::vector<Legend> legend(const Check &s)
{
    std::vector<Metric> measured;
    std::vector<Metric> counted;
    for (Metric m : s.plan.compared()) {
        if (metric_info(m).exact)
            counted.push_back(m);
        else
            measured.push_back(m);
    }
    if (measured.empty() && counted.empty())
        return {};
    std::vector<Legend> l = {{"figures", estimators_text(s) + " of the runs", true}};
    if (!counted.empty())
        counted_legend(s, counted, l);
    if (!measured.empty())
        measured_legend(s, measured, l);
    return l;
}

} // namespace

Report report_of(const Check &s)
{
    Report r{s, findings(s), undecided(s), {}};
    if (s.several())
        r.legend = legend(s);
    return r;
}
