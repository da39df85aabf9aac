// Results as LLVM's lit writes them with -o, so that the LLVM test-suite's
// utils/compare.py can set two checks side by side: tests[].name, .code and
// .metrics, with exec_time in user CPU seconds as the test-suite records it,
// and the estimates of the cell's runs as its metrics.  suite's own keys,
// which compare.py passes over: each test's runs, and beside the tests the
// estimators, the builds and every comparison of a build with the reference.
#include "escape.h"
#include "host.h"
#include "kinds.h"
#include "report.h"

namespace {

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

std::string metrics_text(const Figures &f)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "\"%s\": %.6f, \"sys_time\": %.6f, \"%s\": %.6f, \"%s\": %ld",
                  metric_key(Metric::exec_time), f.user, f.sys, metric_key(Metric::wall_time), f.wall,
                  metric_key(Metric::peak_rss_kib), f.peak_kib);
    return buf;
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
    if (normal_test(c.reference_runs, c.runs, estimator(m)))
        return std::string("normal approximation to the permutation test of the difference in the ") +
               estimator_words(m) + ", two-sided; bootstrap percentile interval of the ratio, each resample's " +
               estimator_words(m) + " drawn from its normal law";
    return std::string("permutation test of the difference in the ") + estimator_words(m) +
           ", two-sided; bootstrap percentile interval of the ratio";
}

// The rounds after which the comparison was decided, or null.
std::string decided_after(const Cell &c, Metric m)
{
    const size_t r = c.decided_after[static_cast<size_t>(m)];
    return r == 0 ? "null" : std::to_string(r);
}

void estimators(std::FILE *to)
{
    std::fprintf(to, "\"estimators\": {");
    for (Metric m : metrics)
        std::fprintf(to, "%s\"%s\": \"%s\"", m == metrics.front() ? "" : ", ", metric_key(m), estimator_words(m));
    std::fprintf(to, "},\n");
}

// Where and how the check ran, so that a later check read against it can
// say what differs.
void about(std::FILE *to, const Check &s)
{
    const std::string when = started_text(s, "%Y-%m-%dT%H:%M:%S%z");
    std::fprintf(to,
                 "\"suite\": {\"version\": %s, \"started\": \"%s\",\n  \"host\": {\"name\": %s, \"processor\": %s, "
                 "\"processors\": %ld, \"kernel\": %s},\n  \"time_limit\": %g, \"runner\": %s,\n  \"min_effects\": {",
                 json_string(SUITE_VERSION).c_str(), when.c_str(), json_string(s.machine.name).c_str(),
                 json_string(s.machine.processor).c_str(), s.machine.processors, json_string(s.machine.kernel).c_str(),
                 s.plan.limit, s.runner.empty() ? "null" : json_string(s.runner).c_str());
    for (Metric m : metrics)
        std::fprintf(to, "%s\"%s\": %s", m == metrics.front() ? "" : ", ", metric_key(m),
                     json_string(effect_text(s.min_effects[static_cast<size_t>(m)], m)).c_str());
    std::fprintf(to, "},\n  \"contracts\": {");
    for (const Contract &c : contracts())
        std::fprintf(to, "%s\"%s\": \"%s\"", &c == contracts().data() ? "" : ", ", c.name, contract_digest(c).c_str());
    std::fprintf(to, "}},\n");
}

void builds(std::FILE *to, const Check &s)
{
    std::fprintf(to, "\"builds\": [");
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        std::fprintf(to, "%s\n  {\"label\": %s, \"dir\": %s, \"reference\": %s, \"stored\": %s}", b == 0 ? "" : ",",
                     json_string(s.plan.builds[b].label).c_str(), json_string(s.plan.builds[b].dir).c_str(),
                     b == s.plan.reference ? "true" : "false", s.plan.builds[b].stored ? "true" : "false");
    std::fprintf(to, "\n],\n");
}

void comparisons(std::FILE *to, const Check &s)
{
    std::fprintf(to, "\"comparisons\": [");
    const char *separator = "\n";
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            for (Metric m : metrics) {
                const auto &c = s.cell(p, b).compared[static_cast<size_t>(m)];
                if (!c)
                    continue;
                std::fprintf(to,
                             "%s  {\"build\": %s, \"program\": %s, \"metric\": \"%s\", \"ratio\": %s, "
                             "\"ci_low\": %s, \"ci_high\": %s, \"p_value\": %s, \"verdict\": \"%s\",\n"
                             "   \"estimate\": %s, \"reference_estimate\": %s, \"runs\": %zu, "
                             "\"reference_runs\": %zu, \"too_few_runs\": %s, \"decided_after\": %s, "
                             "\"method\": \"%s\", \"across_calls\": %s}",
                             separator, json_string(s.plan.builds[b].label).c_str(),
                             json_string(s.plan.programs[p]->name).c_str(), metric_key(m), number(c->ratio).c_str(),
                             number(c->ci_low).c_str(), number(c->ci_high).c_str(), number(c->p).c_str(),
                             difference_word(c->verdict), number(c->estimate).c_str(),
                             number(c->reference_estimate).c_str(), c->runs, c->reference_runs,
                             too_few_runs(*c) ? "true" : "false", decided_after(s.cell(p, b), m).c_str(),
                             method(m, *c).c_str(),
                             across_calls(s, b) ? "true" : "false");
                separator = ",\n";
            }
    std::fprintf(to, "\n],\n");
}

// Against stored checks: what each says that differs from this one, which
// programs it held to another contract, and how verdicts changed against
// the reference.
void against(std::FILE *to, const Check &s)
{
    std::fprintf(to, "\"differences\": [");
    for (size_t i = 0; i < s.mismatches.size(); ++i) {
        const Mismatch &m = s.mismatches[i];
        std::fprintf(to, "%s\n  {\"file\": %s, \"what\": %s, \"there\": %s, \"here\": %s}", i == 0 ? "" : ",",
                     json_string(m.file).c_str(), json_string(m.what).c_str(), json_string(m.there).c_str(),
                     json_string(m.here).c_str());
    }
    std::fprintf(to, "%s],\n\"cut_short\": [", s.mismatches.empty() ? "" : "\n");
    for (size_t i = 0; i < s.cut_short.size(); ++i)
        std::fprintf(to, "%s{\"file\": %s, \"how\": %s}", i == 0 ? "" : ", ", json_string(s.cut_short[i].file).c_str(),
                     json_string(s.cut_short[i].how).c_str());
    std::fprintf(to, "],\n\"not_comparable\": [");
    const char *separator = "";
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            if (s.cell(p, b).incomparable) {
                std::fprintf(to, "%s{\"build\": %s, \"program\": \"%s\"}", separator,
                             json_string(s.plan.builds[b].label).c_str(), s.plan.programs[p]->name);
                separator = ", ";
            }
    std::fprintf(to, "],\n\"changes\": [");
    for (size_t i = 0; i < s.changes.size(); ++i) {
        const Changed &c = s.changes[i];
        std::fprintf(to, "%s\n  {\"build\": %s, \"program\": \"%s\", \"before\": \"%s\", \"after\": \"%s\", \"change\": \"%s\"}",
                     i == 0 ? "" : ",", json_string(s.plan.builds[c.build].label).c_str(),
                     s.plan.programs[c.program]->name, standing(s.cell(c.program, s.plan.reference)),
                     standing(s.cell(c.program, c.build)), change_key(c.change));
    }
    std::fprintf(to, "%s],\n", s.changes.empty() ? "" : "\n");
}

void test(std::FILE *to, const Check &s, size_t p, size_t b)
{
    const Cell &c = s.cell(p, b);
    std::fprintf(to, "  {\"name\": %s, \"code\": \"%s\", \"output\": %s, \"kind\": \"%s\", ",
                 json_string(s.name(p, b)).c_str(), kind(c.verdict.fault).lit, json_string(output(c, s)).c_str(),
                 kind(c.verdict.fault).key);
    if (c.estimate)
        std::fprintf(to, "\"elapsed\": %.6f,\n   \"metrics\": {%s},\n   \"runs\": [", c.estimate->wall,
                     metrics_text(*c.estimate).c_str());
    else
        std::fprintf(to, "\"elapsed\": null,\n   \"runs\": [");
    for (size_t r = 0; r < c.runs.size(); ++r) {
        const Sample &sample = c.runs[r];
        // A failed run's kind, so that it reads back as what it was.
        const std::string failed =
            sample.fault == Fault::none ? "" : std::string(", \"kind\": \"") + kind(sample.fault).key + "\"";
        std::fprintf(to, "%s{\"code\": \"%s\"%s%s%s}", r == 0 ? "" : ",\n    ", kind(sample.fault).lit,
                     failed.c_str(), sample.figures ? ", " : "",
                     sample.figures ? metrics_text(*sample.figures).c_str() : "");
    }
    std::fprintf(to, "]}");
}

} // namespace

void write_json(std::FILE *to, const Check &s)
{
    const std::string signal = s.signal != 0 ? json_string(signal_name(s.signal)) : "null";
    std::fprintf(to,
                 "{\"__version__\": [1, 0, 0], \"elapsed\": %.6f,\n\"rounds\": %zu, \"stopped\": \"%s\", "
                 "\"signal\": %s,\n",
                 s.elapsed, s.rounds, stop_word(s.stop), signal.c_str());
    about(to, s);
    estimators(to);
    builds(to, s);
    comparisons(to, s);
    against(to, s);
    std::fprintf(to, "\"tests\": [\n");
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b) {
            test(to, s, p, b);
            std::fprintf(to, "%s\n", p + 1 == s.plan.programs.size() && b + 1 == s.plan.builds.size() ? "" : ",");
        }
    std::fprintf(to, "]}\n");
}
