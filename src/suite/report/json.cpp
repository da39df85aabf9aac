// Results as LLVM's lit writes them with -o, so that the LLVM test-suite's
// utils/compare.py can set two checks side by side: tests[].name, .code and
// .metrics, with exec_time in user CPU seconds as the test-suite records it,
// and the estimates of the cell's runs as its metrics.  suite's own keys,
// which compare.py passes over: each test's runs, and beside the tests the
// estimators, the builds and every comparison of a build with the reference.
// The keys that a stored check is read back by are named in json_keys.h.
#include <algorithm>

#include "escape.h"
#include "json_keys.h"
#include "kinds.h"
#include "model.h"
#include "words.h"

namespace {

// A key, quoted, and the colon after it: "\"rounds\": ".
std::string k(const char *key)
{
    return std::string("\"") + key + "\": ";
}

// What the text report says of a cell that did not pass.
std::string output(const Cell &c, const Check &s)
{
    if (passed(c))
        return "";
    std::string out = c.verdict.text;
    if (not_run(c) && !stopped_because(s).empty())
        out += ": " + stopped_because(s);
    for (const std::string &d : c.verdict.details)
        out += "\n" + d;
    return out;
}

// A figure as a run's record carries it: times to the microsecond, memory
// and counts whole.
std::string figure(double v, Metric m)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, metric_info(m).unit == Unit::time ? "%.6f" : "%.0f", v);
    return buf;
}

// The metrics a run's record holds, in the order of lit's records.
std::vector<Metric> recorded(const Check &s)
{
    std::vector<Metric> v = s.plan.metrics;
    std::stable_sort(v.begin(), v.end(), [](Metric a, Metric b) {
        return metric_info(a).record_place < metric_info(b).record_place;
    });
    return v;
}

std::string metrics_text(const Figures &f, const std::vector<Metric> &record)
{
    std::string t;
    for (Metric m : record)
        if (f.has(m))
            t += (t.empty() ? "" : ", ") + k(metric_info(m).key) + figure(f[m], m);
    return t;
}

// A number, or null where there is none; enough digits to hold a p-value's
// size and a ratio's precision.
std::string number(const std::optional<double> &v)
{
    if (!v)
        return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", *v);
    return buf;
}

// How a comparison was made, for a reader who recomputes it.
std::string method(Metric m, const Comparison &c)
{
    const Estimator e = metric_info(m).estimator;
    if (c.exact)
        return std::string("counts, the same on every run, compared by the ratio of their ") + estimator_words(e) +
               "s against the minimum effect; no test and no interval";
    if (normal_test(c.reference_runs, c.runs, e))
        return std::string("normal approximation to the permutation test of the difference in the ") +
               estimator_words(e) + ", two-sided; bootstrap percentile interval of the ratio, each resample's " +
               estimator_words(e) + " drawn from its normal law";
    return std::string("permutation test of the difference in the ") + estimator_words(e) +
           ", two-sided; bootstrap percentile interval of the ratio";
}

// The rounds after which the comparison was decided, or null.
std::string decided_after(const Cell &c, Metric m)
{
    const size_t r = c.decided_after[static_cast<size_t>(m)];
    return r == 0 ? "null" : std::to_string(r);
}

void estimators(std::FILE *to, const Check &s)
{
    std::string t;
    for (Metric m : s.plan.compared())
        t += (t.empty() ? "" : ", ") + k(metric_info(m).key) + "\"" + estimator_words(metric_info(m).estimator) + "\"";
    std::fprintf(to, "%s{%s},\n", k(key::estimators).c_str(), t.c_str());
}

// Where and how the check ran, so that a later check read against it can
// say what differs.
void where(std::FILE *to, const Check &s)
{
    const std::string when = started_text(s, "%Y-%m-%dT%H:%M:%S%z");
    std::fprintf(to, "%s{%s%s, %s\"%s\",\n  %s{%s%s, %s%s, %s%ld, %s%s},\n  %s%g, %s%s,\n  %s{",
                 k(key::suite).c_str(), k(key::version).c_str(), json_string(SUITE_VERSION).c_str(),
                 k(key::started).c_str(), when.c_str(), k(key::host).c_str(), k(key::name).c_str(),
                 json_string(s.machine.name).c_str(), k(key::processor).c_str(),
                 json_string(s.machine.processor).c_str(), k(key::processors).c_str(), s.machine.processors,
                 k(key::kernel).c_str(), json_string(s.machine.kernel).c_str(), k(key::time_limit).c_str(),
                 s.plan.limit, k(key::runner).c_str(), s.runner.empty() ? "null" : json_string(s.runner).c_str(),
                 k(key::min_effects).c_str());
    std::string effects;
    for (Metric m : s.plan.compared())
        effects += (effects.empty() ? "" : ", ") + k(metric_info(m).key) +
                   json_string(effect_text(s.min_effects[static_cast<size_t>(m)], m));
    std::string across;
    for (Metric m : s.plan.compared())
        across += (across.empty() ? "" : ", ") + k(metric_info(m).key) +
                  json_string(effect_text(s.across_effects[static_cast<size_t>(m)], m));
    std::fprintf(to, "%s},\n  \"min_effects_across_calls\": {%s},\n  %s{", effects.c_str(), across.c_str(),
                 k(key::contracts).c_str());
    for (const Contract &c : contracts())
        std::fprintf(to, "%s\"%s\": \"%s\"", &c == contracts().data() ? "" : ", ", c.name, contract_digest(c).c_str());
    std::fprintf(to, "}");
    // Counted: what the counts depend on, so that counts made otherwise are
    // not compared with them.
    if (s.counting)
        std::fprintf(to, ",\n  %s{%s%s, %s%s, %s%s, %s%s, %s%s}", k(key::count).c_str(), k(key::counter).c_str(),
                     json_string(s.counting->counter).c_str(), k(key::tool).c_str(),
                     json_string(s.counting->tool).c_str(), k(key::libc).c_str(), json_string(s.counting->libc).c_str(),
                     k(key::environment).c_str(), json_string(s.counting->environment).c_str(),
                     k(key::processor).c_str(), json_string(s.counting->processor).c_str());
    std::fprintf(to, "},\n");
}

void builds(std::FILE *to, const Check &s)
{
    std::fprintf(to, "%s[", k(key::builds).c_str());
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        std::fprintf(to, "%s\n  {%s%s, %s%s, %s%s, %s%s}", b == 0 ? "" : ",", k(key::label).c_str(),
                     json_string(s.plan.builds[b].label).c_str(), k(key::dir).c_str(),
                     json_string(s.plan.builds[b].dir).c_str(), k(key::reference).c_str(),
                     b == s.plan.reference ? "true" : "false", k(key::stored).c_str(),
                     s.plan.builds[b].stored ? "true" : "false");
    std::fprintf(to, "\n],\n");
}

void comparisons(std::FILE *to, const Check &s)
{
    std::fprintf(to, "%s[", k(key::comparisons).c_str());
    const char *separator = "\n";
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            for (Metric m : s.plan.compared()) {
                const auto &c = s.cell(p, b).compared[static_cast<size_t>(m)];
                if (!c)
                    continue;
                std::fprintf(to,
                             "%s  {%s%s, %s%s, %s\"%s\", \"ratio\": %s, "
                             "\"ci_low\": %s, \"ci_high\": %s, \"p_value\": %s, \"verdict\": \"%s\",\n"
                             "   \"estimate\": %s, \"reference_estimate\": %s, %s%zu, "
                             "\"reference_runs\": %zu, \"too_few_runs\": %s, \"decided_after\": %s, "
                             "\"method\": \"%s\", \"across_calls\": %s, \"waited\": %s",
                             separator, k(key::build).c_str(), json_string(s.plan.builds[b].label).c_str(),
                             k(key::program).c_str(), json_string(s.plan.programs[p]->name).c_str(),
                             k(key::metric).c_str(), metric_info(m).key, number(c->ratio).c_str(),
                             number(c->ci_low).c_str(), number(c->ci_high).c_str(), number(c->p).c_str(),
                             difference_word(c->verdict), number(c->estimate).c_str(),
                             number(c->reference_estimate).c_str(), k(key::runs).c_str(), c->runs, c->reference_runs,
                             too_few_runs(*c) ? "true" : "false", decided_after(s.cell(p, b), m).c_str(),
                             method(m, *c).c_str(), s.across_calls(b) ? "true" : "false",
                             c->set_aside ? "true" : "false");
                // Counted and not the same: where the builds differ.
                const Cell &cell = s.cell(p, b);
                if (c->exact && c->verdict != Difference::same) {
                    std::fprintf(to, ",\n   %s[", k(key::functions).c_str());
                    for (const FunctionCounts &f : cell.differing)
                        std::fprintf(to, "%s{%s%s, \"count\": %.0f, \"reference_count\": %.0f}",
                                     &f == &cell.differing.front() ? "" : ", ", k(key::name).c_str(),
                                     json_string(f.name).c_str(), f.count, f.reference_count);
                    std::fprintf(to, "]");
                }
                std::fprintf(to, "}");
                separator = ",\n";
            }
    std::fprintf(to, "\n],\n");
}

// Against stored checks: what each says that differs from this one, which
// were cut short, which programs one held to another contract, and how
// verdicts changed against the reference.
void against(std::FILE *to, const Check &s)
{
    std::fprintf(to, "%s[", k(key::differences).c_str());
    for (size_t i = 0; i < s.mismatches.size(); ++i) {
        const Mismatch &m = s.mismatches[i];
        std::fprintf(to, "%s\n  {%s%s, \"what\": %s, \"there\": %s, \"here\": %s}", i == 0 ? "" : ",",
                     k(key::file).c_str(), json_string(m.file).c_str(), json_string(m.what).c_str(),
                     json_string(m.there).c_str(), json_string(m.here).c_str());
    }
    std::fprintf(to, "%s],\n%s[", s.mismatches.empty() ? "" : "\n", k(key::cut_short).c_str());
    for (size_t i = 0; i < s.cut_short.size(); ++i)
        std::fprintf(to, "%s{%s%s, %s%s}", i == 0 ? "" : ", ", k(key::file).c_str(),
                     json_string(s.cut_short[i].file).c_str(), k(key::how).c_str(),
                     json_string(s.cut_short[i].how).c_str());
    std::fprintf(to, "],\n\"taken_in_noise\": [");
    for (const Noisy &n : s.noisy) {
        std::fprintf(to, "%s{%s%s, \"waited\": {", &n == s.noisy.data() ? "" : ", ", k(key::build).c_str(),
                     json_string(s.plan.builds[n.build].label).c_str());
        for (const auto &[p, ratio] : n.programs)
            std::fprintf(to, "%s%s: %.3f", &p == &n.programs.front().first ? "" : ", ",
                         json_string(s.plan.programs[p]->name).c_str(), ratio);
        std::fprintf(to, "}}");
    }
    std::fprintf(to, "],\n%s[", k(key::not_comparable).c_str());
    const char *separator = "";
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            if (s.cell(p, b).incomparable) {
                std::fprintf(to, "%s{%s%s, %s\"%s\"}", separator, k(key::build).c_str(),
                             json_string(s.plan.builds[b].label).c_str(), k(key::program).c_str(),
                             s.plan.programs[p]->name);
                separator = ", ";
            }
    std::fprintf(to, "],\n%s[", k(key::changes).c_str());
    for (size_t i = 0; i < s.changes.size(); ++i) {
        const Changed &c = s.changes[i];
        std::fprintf(to, "%s\n  {%s%s, %s\"%s\", \"before\": \"%s\", \"after\": \"%s\", \"change\": \"%s\"}",
                     i == 0 ? "" : ",", k(key::build).c_str(), json_string(s.plan.builds[c.build].label).c_str(),
                     k(key::program).c_str(), s.plan.programs[c.program]->name,
                     outcome_word(s.cell(c.program, s.plan.reference)), outcome_word(s.cell(c.program, c.build)),
                     change_key(c.change));
    }
    std::fprintf(to, "%s],\n", s.changes.empty() ? "" : "\n");
}

// A counted cell: whether from main or the process's start, whether its
// runs' counts differ, and each function's own count, most first.
void counted(std::FILE *to, const Check &s, const Cell &c)
{
    if (!s.counting || c.functions.empty())
        return;
    std::fprintf(to, ",\n   %s\"%s\"", k(key::counted_from).c_str(), c.whole_process ? "start" : "main");
    for (const MetricInfo &i : metric_table())
        if (c.varies[static_cast<size_t>(i.metric)])
            std::fprintf(to, ", \"counts_differ\": true");
    std::vector<std::pair<std::string, double>> functions(c.functions.begin(), c.functions.end());
    std::stable_sort(functions.begin(), functions.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::fprintf(to, ",\n   %s[", k(key::functions).c_str());
    for (size_t i = 0; i < functions.size(); ++i)
        std::fprintf(to, "%s[%s, %.0f]", i == 0 ? "" : ", ", json_string(functions[i].first).c_str(), functions[i].second);
    std::fprintf(to, "]");
}

void test(std::FILE *to, const Check &s, size_t p, size_t b, const std::vector<Metric> &record)
{
    const Cell &c = s.cell(p, b);
    std::fprintf(to, "  {%s%s, %s\"%s\", %s%s, %s\"%s\", ", k(key::name).c_str(), json_string(s.name(p, b)).c_str(),
                 k(key::code).c_str(), kind(c.verdict.fault).lit, k(key::output).c_str(),
                 json_string(output(c, s)).c_str(), k(key::kind).c_str(), kind(c.verdict.fault).key);
    if (c.estimate && c.estimate->has(Metric::wall_time))
        std::fprintf(to, "%s%.6f,\n   %s{%s},\n   %s[", k(key::elapsed).c_str(), (*c.estimate)[Metric::wall_time],
                     k(key::metrics).c_str(), metrics_text(*c.estimate, record).c_str(), k(key::runs).c_str());
    else
        std::fprintf(to, "%snull,\n   %s[", k(key::elapsed).c_str(), k(key::runs).c_str());
    for (size_t r = 0; r < c.runs.size(); ++r) {
        const Sample &sample = c.runs[r];
        // A failed run's kind, so that it reads back as what it was.
        const std::string failure = sample.fault == Fault::none ? "" : ", " + k(key::kind) + "\"" + kind(sample.fault).key + "\"";
        std::string figures = sample.figures ? metrics_text(*sample.figures, record) : "";
        if (sample.figures && sample.figures->voluntary_switches >= 0)
            figures += ", " + k(key::voluntary_switches) + std::to_string(sample.figures->voluntary_switches);
        std::fprintf(to, "%s{%s\"%s\"%s%s%s}", r == 0 ? "" : ",\n    ", k(key::code).c_str(), kind(sample.fault).lit,
                     failure.c_str(), figures.empty() ? "" : ", ", figures.c_str());
    }
    std::fprintf(to, "]");
    counted(to, s, c);
    std::fprintf(to, "}");
}

} // namespace

void write_json(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    const std::string signal = s.signal != 0 ? json_string(signal_name(s.signal)) : "null";
    std::fprintf(to, "{%s[1, 0, 0], %s%.6f,\n%s%zu, %s\"%s\", %s%s,\n", k(key::lit_version).c_str(),
                 k(key::elapsed).c_str(), s.elapsed, k(key::rounds).c_str(), s.rounds, k(key::stopped).c_str(),
                 stop_word(s.stop), k(key::signal).c_str(), signal.c_str());
    where(to, s);
    estimators(to, s);
    builds(to, s);
    comparisons(to, s);
    against(to, s);
    std::fprintf(to, "%s[\n", k(key::tests).c_str());
    const std::vector<Metric> record = recorded(s);
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b) {
            test(to, s, p, b, record);
            std::fprintf(to, "%s\n", p + 1 == s.plan.programs.size() && b + 1 == s.plan.builds.size() ? "" : ",");
        }
    std::fprintf(to, "]}\n");
}
