/*
 * Turns a concluded check and the --fail-on words into the exit status and the words beside its
 * last line's counts.
 */
#include "gate.h"

#include <algorithm>

std::vector<Metric> gated_metrics(const Check &s, const FailOn &f)
{
    std::vector<Metric> named;
    for (Metric m : s.plan.compared()) {
        const char *word = metric_info(m).fail_on;
        if (word != nullptr && std::find(f.higher.begin(), f.higher.end(), word) != f.higher.end())
            named.push_back(m);
    }
    // With --fail-on slower, only the metric whose word is "slower" is gated; where the words name
    // no compared metric, every compared metric is.
    return named.empty() ? s.plan.compared() : named;
}

Gate gate(const Check &s, const FailOn &f)
{
    Gate g;
    // Failures of this call count only where --fail-on includes failed, which is the default.
    bool found = f.failed && s.count(failed) > 0;
    size_t now_failing = 0;
    for (const Changed &c : s.changes)
        now_failing += c.change == Change::now_failing ? 1 : 0;
    if (f.now_failing && now_failing > 0) {
        found = true;
        g.said.push_back(std::to_string(now_failing) + " now failing");
    }
    // Each word's real differences up, once a word: "2 slower".
    for (const std::string &word : f.higher) {
        // Counts each cell's metric whose fail_on word is this word and whose comparison came out
        // higher; a word that names no metric adds nothing.
        size_t n = 0;
        for (const Cell &c : s.cells)
            for (const MetricInfo &i : metric_table())
                if (const auto &cmp = c.compared[static_cast<size_t>(i.metric)];
                    cmp && i.fail_on != nullptr && word == i.fail_on && cmp->verdict == Difference::higher)
                    ++n;
        if (n > 0) {
            found = true;
            g.said.push_back(std::to_string(n) + " " + word);
        }
    }
    // Where builds were compared, what the gate could not compare: said
    // always, a failure where asked.
    const std::vector<Metric> gated = gated_metrics(s, f);
    const size_t missed = s.count_compared(gated, false);
    if (missed > 0) {
        const bool none = s.count_compared(gated, true) == 0;
        g.said.push_back(none ? "nothing compared" : std::to_string(missed) + " not compared");
        found = found || f.not_compared;
    }
    // An unmeasured run outranks everything: one unmeasured cell and 3 slower give status 2, while
    // said still holds "3 slower".
    g.status = s.count(unmeasured) > 0 ? 2 : found ? 1 : 0;
    return g;
}
