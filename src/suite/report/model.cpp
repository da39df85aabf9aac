/*
 * Turns a finished Check into the Report that every format renders, reading the check through
 * const references and storing each result once. report_of calls each helper in turn: the
 * findings, each build's counts, the comparisons not made grouped by reason, the count of
 * undecided comparisons, the legend (only with several builds) and whether each program's row is
 * shown. The legend has two parts, the figures' clauses first and then the marks', and a clause
 * goes in only when some cell or comparison of the check needs it. verdict_grid and row_shown are
 * also used by the renderers to lay out the verdict table.
 */
#include "model.h"

#include <algorithm>
#include <cstdio>

#include "words.h"

namespace {

// A real difference is only a verdict of higher or lower; an absent comparison, and one that is
// the same, undecided, same code or not compared, is not.
bool real(const std::optional<Comparison> &c)
{
    return c && (c->verdict == Difference::higher || c->verdict == Difference::lower);
}

// Three passes, in order: the cells from s.failures(), each with its change if it has one; then
// the changes whose cell did not fail; then the real differences. The second pass skips failed
// cells, so a failed cell with a change is listed once. change_of looks through every change for
// each failure.
std::vector<Finding> findings(const Check &s)
{
    auto change_of = [&s](size_t p, size_t b) -> std::optional<Change> {
        for (const Changed &c : s.changes)
            if (c.program == p && c.build == b)
                return c.change;
        return std::nullopt;
    };
    std::vector<Finding> f;
    for (auto [p, b] : s.failures())
        f.push_back({p, b, std::nullopt, change_of(p, b)});
    // A change whose cell did not fail: now passing, new or gone.
    for (const Changed &c : s.changes)
        if (!failed(s.cell(c.program, c.build)))
            f.push_back({c.program, c.build, std::nullopt, c.change});
    // Real differences go build by build, then program, then metric, each carrying its metric and
    // no change.
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        for (size_t p = 0; p < s.plan.programs.size(); ++p)
            for (Metric m : s.plan.compared())
                if (real(s.cell(p, b).compared[static_cast<size_t>(m)]))
                    f.push_back({p, b, m, std::nullopt});
    return f;
}

// Each cell adds one to every count whose predicate it meets. Programs form the outer loop, so
// each build's failing list comes out in ascending program order.
std::vector<BuildCount> build_counts(const Check &s)
{
    std::vector<BuildCount> v(s.plan.builds.size());
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b) {
            const Cell &c = s.cell(p, b);
            BuildCount &n = v[b];
            n.passed += passed(c) ? 1 : 0;
            n.failed_as_expected += failed_as_expected(c) ? 1 : 0;
            n.unmeasured += unmeasured(c) ? 1 : 0;
            n.not_run += not_run(c) ? 1 : 0;
            if (failed(c)) {
                ++n.failed;
                n.failing.push_back(p);
            }
        }
    return v;
}

// Groups the not_compared comparisons by build, metric and reason together. With builds outermost,
// then metrics, then programs, the groups come out in build order and then metric order, and each
// group's programs ascend. For example, 9 programs of one build with the same reason for one
// metric make one entry holding 9 programs.
std::vector<NotCompared> not_compared(const Check &s)
{
    std::vector<NotCompared> v;
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        for (Metric m : s.plan.compared())
            for (size_t p = 0; p < s.plan.programs.size(); ++p) {
                const auto &c = s.cell(p, b).compared[static_cast<size_t>(m)];
                if (!c || c->verdict != Difference::not_compared)
                    continue;
                auto same = std::find_if(v.begin(), v.end(), [&](const NotCompared &n) {
                    return n.build == b && n.metric == m && n.why == c->why;
                });
                if (same == v.end())
                    same = v.insert(v.end(), {b, m, c->why, {}});
                same->programs.push_back(p);
            }
    return v;
}

// Counts every undecided comparison over every cell and every metric's slot, not the cells that
// hold one.
size_t undecided(const Check &s)
{
    size_t n = 0;
    for (const Cell &c : s.cells)
        for (const auto &cmp : c.compared)
            n += cmp && cmp->verdict == Difference::undecided ? 1 : 0;
    return n;
}

// The false-alarm rate each look spends: "0.05", or "0.05/4 for each of 4
// looks at the runs".
std::string spent(const Check &s)
{
    const size_t looks = s.plan.looks_spent();
    return looks == 1 ? "0.05" : "0.05/" + std::to_string(looks) + " for each of " + std::to_string(looks) +
                                     " looks at the runs";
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
        // Both marks and the candidate word are wrapped in ", " and "," so that only whole words
        // match. With marks "slower, faster", the search for ", faster," in ", slower, faster,"
        // finds it, so a metric with the same words adds nothing.
        for (const char *word : {i.higher, i.lower})
            if ((", " + marks + ",").find(", " + std::string(word) + ",") == std::string::npos)
                marks += (marks.empty() ? "" : ", ") + std::string(word);
    }
}

// The figures' clauses: what each figure, spread, ratio and interval is.
void figure_legend(const Check &s, bool tested, bool exact, std::vector<Legend> &l)
{
    // The spread and interval clauses appear only when some metric is tested. "(whole)" and "≠"
    // appear only when some metric is exact and some cell shows that case.
    l.push_back({"figures", estimators_text(s), true});
    if (tested)
        l.push_back({"\u00b16%", "half the interquartile range of the runs, over their median (>99%: more)", true});
    l.push_back({"1.29x", "the estimate over the reference's; where it is lower, the reference's over it (530x faster)",
                 true});
    if (tested) {
        char level[32];
        // The level comes from the family size and the alpha spent, as a percentage with four
        // significant digits.
        std::snprintf(level, sizeof level, "%.4g%%", interval_level(s.family(), s.alpha_spent()) * 100);
        l.push_back({"[low, high]", std::string("the ratio's ") + level + " interval (bootstrap; " + spent(s) +
                                        ", over a build's " + std::to_string(s.family()) + " comparisons)",
                     true});
    }
    if (exact && std::any_of(s.cells.begin(), s.cells.end(), [](const Cell &c) { return counted_whole(c); }))
        l.push_back({"(whole)", "counted from the program's start, for want of a main to count from in some build",
                     true});
    if (exact && std::any_of(s.cells.begin(), s.cells.end(), [](const Cell &c) {
            return std::any_of(c.varies.begin(), c.varies.end(), [](bool v) { return v; });
        }))
        l.push_back({"\u2260", "the runs' counts differ", true});
}

// The marks' clauses: a real difference, the same, undecided, and what
// some comparisons were instead.
void mark_legend(const Check &s, const std::vector<Metric> &tested, const std::vector<Metric> &exact,
                 std::vector<Legend> &l)
{
    // One clause covers the marks of tested and exact metrics together; its how-part gives the
    // tested rule, then the exact rule after "; for".
    std::vector<Metric> all = tested;
    all.insert(all.end(), exact.begin(), exact.end());
    std::string marks;
    std::string effects;
    marks_and_effects(s, all, marks, effects);
    std::string how;
    if (!tested.empty())
        how = "the whole interval, or the estimate where a permutation test rejects (Holm's step-down at " + spent(s) + ")";
    if (!exact.empty()) {
        std::string words;
        for (Metric m : exact)
            words += std::string(words.empty() ? "" : " and ") + metric_info(m).words;
        how += (how.empty() ? "" : "; for ") + words + ", which " + (exact.size() == 1 ? "has" : "have") +
               " no noise, the ratio alone, with no test and no interval";
    }
    l.push_back({marks, "a real difference, by more than the minimum effect (" + effects + "): " + how, false});
    l.push_back({"~", tested.empty() ? "the same, within the minimum effect"
                                     : "the same, the whole interval within it" +
                                           std::string(exact.empty() ? "" : " (for figures without noise, the ratio)"),
                 false});
    if (!tested.empty()) {
        const MetricInfo &first = metric_info(tested.front());
        l.push_back({"?",
                     std::string("undecided; ") + first.higher + "?, " + first.lower +
                         "? and the like: undecided, the estimate beyond the minimum effect that way",
                     false});
    }
    bool same_code = false;
    bool unmade = false;
    bool few = false;
    bool waited = false;
    // One scan over every comparison sets the flags; each clause below is added only when its flag
    // is set.
    for (const Cell &c : s.cells)
        for (const auto &cmp : c.compared) {
            same_code = same_code || (cmp && cmp->verdict == Difference::same_code);
            unmade = unmade || (cmp && cmp->verdict == Difference::not_compared);
            few = few || (cmp && too_few_runs(*cmp));
            waited = waited || (cmp && cmp->set_aside);
        }
    bool across = false;
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        across = across || s.across_calls(b);
    // The across-calls clause needs a build compared across calls and at least one tested metric;
    // it quotes across_effects, not min_effects.
    if (across && !tested.empty()) {
        std::string wider;
        for (Metric m : tested)
            wider += std::string(wider.empty() ? "" : ", ") + metric_info(m).words + " " +
                     effect_text(s.across_effects[static_cast<size_t>(m)], m);
        l.push_back({"across calls",
                     "nothing holds the machine alike between two calls, so there a difference is real only beyond "
                     "larger minimum effects (" + wider + "), chosen from checks of one build against its own stored check",
                     false});
    }
    if (waited)
        l.push_back({"waited", "across calls, undecided: on one side even the fastest run waited for the processor, "
                               "so its wall time is the machine's, not the program's",
                     false});
    if (few)
        l.push_back({"too few runs", "fewer than " + std::to_string(fewest_runs) +
                                         " runs a side: no test and no interval, so undecided",
                     false});
    if (same_code)
        l.push_back({"same code", "both builds' programs are the same code (equal digests of what they load), so a "
                                  "difference of time or memory is the machine's: not tested",
                     false});
    if (unmade)
        l.push_back({"not compared", "one side has no figure measured as the other's is (below, why)", false});
}

// With no compared metric there is no legend. Otherwise each metric is sorted into exact, if it is
// compared exactly, or tested, and those two lists decide which clauses the two parts add.
std::vector<Legend> legend(const Check &s)
{
    if (s.plan.compared().empty())
        return {};
    std::vector<Metric> tested;
    std::vector<Metric> exact;
    for (Metric m : s.plan.compared())
        (metric_info(m).compared == Compared::exactly ? exact : tested).push_back(m);
    std::vector<Legend> l;
    figure_legend(s, !tested.empty(), !exact.empty(), l);
    mark_legend(s, tested, exact, l);
    return l;
}

} // namespace

// The builds become the rows when they outnumber the shown programs. With 3 builds and 2 shown
// programs there are 3 rows and 2 columns. When no program is shown, the rows stay per program.
Grid verdict_grid(const Report &r)
{
    Grid g;
    for (size_t p = 0; p < r.check.plan.programs.size(); ++p)
        if (r.shown[p])
            g.programs.push_back(p);
    g.by_build = r.check.plan.builds.size() > g.programs.size() && !g.programs.empty();
    return g;
}

// Every row shows when every_row is set or there are at most rows_always_shown programs. Past
// that, a row shows when some build's cell did not pass or holds a real difference.
bool row_shown(const Check &s, size_t program, bool every_row)
{
    if (every_row || s.plan.programs.size() <= rows_always_shown)
        return true;
    for (size_t b = 0; b < s.plan.builds.size(); ++b) {
        const Cell &c = s.cell(program, b);
        if (!passed(c))
            return true;
        for (const auto &cmp : c.compared)
            if (real(cmp))
                return true;
    }
    return false;
}

// The initializer follows Report's member order: the check, findings, undecided, not_compared, an
// empty legend, the gate, build counts and an empty shown. shown gets one entry per program, so it
// is indexed by program.
Report report_of(const Check &s, const FailOn &fail_on, bool every_row)
{
    Report r{s, findings(s), undecided(s), not_compared(s), {}, gate(s, fail_on), build_counts(s), {}};
    if (s.several())
        r.legend = legend(s);
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        r.shown.push_back(row_shown(s, p, every_row));
    return r;
}
