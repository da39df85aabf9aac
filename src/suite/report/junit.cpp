// JUnit XML in the shape that both common schemas accept (the Jenkins xunit
// plugin's and the widely used JUnit.xsd): no attributes on <testsuites>,
// every attribute those schemas require, a timestamp without a zone, times
// in seconds, and <system-out/> and <system-err/> last.  One <testsuite> per
// build, named by its label.
#include <cstdio>
#include <string>

#include "escape.h"
#include "kinds.h"
#include "model.h"
#include "words.h"

namespace {

// A cell's or a run's wall time, where it was timed.
double wall_of(const std::optional<Figures> &f)
{
    return f && f->has(Metric::wall_time) ? (*f)[Metric::wall_time] : 0.0;
}

void property(std::FILE *to, const char *name, const std::string &value)
{
    std::fprintf(to, "      <property name=\"%s\" value=\"%s\"/>\n", name, xml_text(value).c_str());
}

void testcase(std::FILE *to, const Check &s, const Cell &c, const std::string &suite, const std::string &name, bool stored)
{
    std::fprintf(to, "    <testcase classname=\"%s\" name=\"%s\" time=\"%.3f\"", suite.c_str(), xml_text(name).c_str(),
                 wall_of(c.estimate));
    const Verdict &v = c.verdict;
    // A stored build's verdicts are another call's: shown, never this
    // check's failures.
    if (stored) {
        std::fprintf(to, ">\n      <skipped message=\"%s\"/>\n    </testcase>\n",
                     xml_text("stored, not run here: " + short_verdict(c)).c_str());
        return;
    }
    switch (kind(v.fault).count) {
    case Count::passed: std::fprintf(to, "/>\n"); return;
    case Count::expected: // as JUnit has it: skipped, and why
    case Count::skipped: {
        std::string why = kind(v.fault).count == Count::skipped ? stopped_because(s) : "";
        std::fprintf(to, ">\n      <skipped message=\"%s\"/>\n    </testcase>\n",
                     xml_text(why.empty() ? v.text : v.text + ": " + why).c_str());
        return;
    }
    case Count::error:
    case Count::failed: break;
    }
    // The message is the verdict; the text, what the report shows below it.
    // suite's own failure to measure is an error, as JUnit has a harness's.
    std::string text;
    for (const std::string &d : v.details)
        text += (text.empty() ? "" : "\n") + d;
    const char *element = kind(v.fault).count == Count::error ? "error" : "failure";
    std::fprintf(to, ">\n      <%s type=\"%s\" message=\"%s\">%s</%s>\n    </testcase>\n", element,
                 kind(v.fault).junit, xml_text(v.text).c_str(), xml_text(text.empty() ? v.text : text).c_str(), element);
}

} // namespace

void write_junit(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    const std::string timestamp = started_text(s, "%Y-%m-%dT%H:%M:%S");
    const std::string host = xml_text(s.machine.name);

    std::fprintf(to, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n");
    for (size_t b = 0; b < s.plan.builds.size(); ++b) {
        size_t tests = 0;
        size_t failures = 0;
        size_t errors = 0;
        size_t skipped = 0;
        double time = 0;
        const bool stored = s.plan.builds[b].stored;
        for (size_t p = 0; p < s.plan.programs.size(); ++p) {
            const Cell &c = s.cell(p, b);
            ++tests;
            failures += failed(c) && !stored ? 1 : 0;
            errors += unmeasured(c) && !stored ? 1 : 0;
            skipped += not_run(c) || failed_as_expected(c) || stored ? 1 : 0;
            for (const Sample &sample : c.runs)
                time += wall_of(sample.figures);
        }
        // A single build is the suite, as it has always been called.
        const std::string suite = xml_text(s.several() ? s.plan.builds[b].label : "suite");
        std::fprintf(to,
                     "  <testsuite name=\"%s\" package=\"suite\" id=\"%zu\" tests=\"%zu\" failures=\"%zu\" "
                     "errors=\"%zu\" skipped=\"%zu\" time=\"%.3f\" timestamp=\"%s\" hostname=\"%s\">\n",
                     suite.c_str(), b, tests, failures, errors, skipped, s.several() ? time : s.elapsed, timestamp.c_str(),
                     host.c_str());
        std::fprintf(to, "    <properties>\n");
        property(to, "dir", s.plan.builds[b].dir);
        if (s.several())
            property(to, "reference", s.plan.is_reference(b) ? "true" : "false");
        property(to, "timeout", limit_number(s.plan.limit));
        if (!s.runner.empty())
            property(to, "runner", s.runner);
        if (!s.plan.builds[b].target.empty())
            property(to, "target", s.plan.builds[b].target);
        if (!s.plan.builds[b].emulator.empty())
            property(to, "emulator", s.plan.builds[b].emulator);
        if (s.planned_runs() > 1) {
            property(to, "repeat", std::to_string(s.planned_runs()));
            property(to, "figures", estimators_text(s, true));
        }
        // Counted: under what, and each program's count, as a CI system's
        // JUnit view keeps properties.
        if (const Build &build = s.plan.builds[b]; build.counted) {
            property(to, "counted-with", conditions_text(*build.counted));
            for (size_t p = 0; p < s.plan.programs.size(); ++p)
                for (Metric m : s.plan.compared())
                    if (const Cell &c = s.cell(p, b);
                        metric_info(m).source == Source::counter && c.estimate && c.estimate->has(m))
                        property(to, (std::string(metric_info(m).key) + "." + s.plan.programs[p]->name).c_str(),
                                 figure_text((*c.estimate)[m], m));
        }
        if (s.plan.builds[b].stored)
            property(to, "stored", "true");
        if (s.across_calls(b))
            property(to, "compared-across-calls", "true");
        for (const Mismatch &m : s.mismatches)
            if (s.plan.builds[b].stored && s.plan.builds[b].dir.find(m.file) != std::string::npos)
                property(to, "differs", mismatch_text(m));
        for (const CutShort &c : s.cut_short)
            if (s.plan.builds[b].stored && s.plan.builds[b].dir.find(c.file) != std::string::npos)
                property(to, "cut-short", c.how);
        for (const Noisy &n : s.noisy)
            if (n.build == b) {
                std::string waited;
                for (const auto &[p, ratio] : n.programs) {
                    char times[32];
                    std::snprintf(times, sizeof times, " %.3f", ratio);
                    waited += std::string(waited.empty() ? "" : ", ") + s.plan.programs[p]->name + times;
                }
                property(to, "taken-in-noise", waited);
            }
        for (const NotCompared &n : r.not_compared)
            if (n.build == b)
                property(to, "not-compared", not_compared_text(s, n, [](std::string_view t) { return std::string(t); }));
        if (std::string why = stopped_because(s); !why.empty())
            property(to, "stopped", why);
        for (const Changed &c : s.changes)
            if (c.build == b)
                property(to, change_key(c.change), s.plan.programs[c.program]->name);
        std::fprintf(to, "    </properties>\n");
        for (size_t p = 0; p < s.plan.programs.size(); ++p)
            testcase(to, s, s.cell(p, b), suite, s.plan.programs[p]->name, stored);
        std::fprintf(to, "    <system-out/>\n    <system-err/>\n  </testsuite>\n");
    }
    std::fprintf(to, "</testsuites>\n");
}
