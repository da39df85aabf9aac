#include "model.h"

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

std::vector<Legend> legend(const Check &s)
{
    const std::vector<Metric> compared = s.plan.compared();
    if (compared.empty())
        return {};
    const std::string family = std::to_string(s.family());
    const size_t looks = s.plan.looks_spent();
    char level[32];
    std::snprintf(level, sizeof level, "%.4g%%", interval_level(s.family(), s.alpha_spent()) * 100);
    // The metrics' words for a real difference, each once, and their minimum
    // effects.
    std::string effects;
    std::string marks;
    for (Metric m : compared) {
        const MetricInfo &i = metric_info(m);
        effects += std::string(effects.empty() ? "" : ", ") + i.words + " " +
                   effect_text(s.min_effects[static_cast<size_t>(m)], m);
        for (const char *word : {i.higher, i.lower})
            if ((", " + marks + ",").find(", " + std::string(word) + ",") == std::string::npos)
                marks += (marks.empty() ? "" : ", ") + std::string(word);
    }
    const MetricInfo &first = metric_info(compared.front());
    const std::string spent = looks == 1 ? "0.05" : "0.05/" + std::to_string(looks) + " for each of " +
                                                        std::to_string(looks) + " looks at the runs";
    std::vector<Legend> l = {
        {"figures", estimators_text(s) + " of the runs", true},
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
    bool few = false;
    for (const Cell &c : s.cells)
        for (const auto &cmp : c.compared)
            few = few || (cmp && too_few_runs(*cmp));
    if (few)
        l.push_back({"too few runs", "fewer than " + std::to_string(fewest_runs) +
                                         " runs a side: no test and no interval, so undecided",
                     false});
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
