// Results as LLVM's lit writes them with -o, so that the LLVM test-suite's
// utils/compare.py can set two checks side by side: tests[].name, .code and
// .metrics, with exec_time in user CPU seconds as the test-suite records it,
// the estimates of the cell's runs as its metrics, and the digest of the
// program's code as its hash.  suite's own keys, which compare.py passes
// over: each test's runs, and beside the tests the estimators, the builds,
// every comparison of a build with the reference and what made the exit
// status.  The keys that a stored check is read back by are named in
// json_keys.h; every byte of layout is the writer's (json_writer.h).
#include <algorithm>

#include "escape.h"
#include "json_keys.h"
#include "json_writer.h"
#include "kinds.h"
#include "model.h"
#include "words.h"

namespace {

using Layout = JsonWriter::Layout;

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

// A figure as a record carries it: times to the microsecond, memory, counts
// and sizes whole.
void figure(JsonWriter &w, double v, Metric m)
{
    w.number(v, metric_info(m).unit == Unit::time ? "%.6f" : "%.0f");
}

// The metrics in the order of lit's records, those of a run or all.
std::vector<Metric> recorded(const Check &s, bool runs)
{
    std::vector<Metric> v = s.plan.metrics;
    if (runs)
        std::erase_if(v, [](Metric m) { return metric_info(m).source == Source::file; });
    std::stable_sort(v.begin(), v.end(), [](Metric a, Metric b) {
        return metric_info(a).record_place < metric_info(b).record_place;
    });
    return v;
}

void figures(JsonWriter &w, const Figures &f, const std::vector<Metric> &record)
{
    for (Metric m : record)
        if (f.has(m))
            figure(w.key(metric_info(m).key), f[m], m);
}

void optional_number(JsonWriter &w, const std::optional<double> &v)
{
    if (v)
        w.number(*v);
    else
        w.null();
}

// How a comparison was made, for a reader who recomputes it.
std::string method(Metric m, const Comparison &c)
{
    const Estimator e = metric_info(m).estimator;
    if (c.verdict == Difference::not_compared)
        return "not compared: " + c.why;
    if (c.verdict == Difference::same_code)
        return "the same code in both builds, so a difference is the machine's: not tested";
    if (c.exact)
        return std::string("compared exactly, by the ratio of their ") + estimator_words(e) +
               "s against the minimum effect; no test and no interval";
    if (normal_test(c.reference_runs, c.runs, e))
        return std::string("normal approximation to the permutation test of the difference in the ") +
               estimator_words(e) + ", two-sided; bootstrap percentile interval of the ratio, each resample's " +
               estimator_words(e) + " drawn from its normal law";
    return std::string("permutation test of the difference in the ") + estimator_words(e) +
           ", two-sided; bootstrap percentile interval of the ratio";
}

void estimators(JsonWriter &w, const Check &s)
{
    w.key(key::estimators).object();
    for (Metric m : s.plan.compared())
        w.key(metric_info(m).key).string(estimator_words(metric_info(m).estimator));
    w.end();
}

void effects(JsonWriter &w, const Check &s, const PerMetric<MinEffect> &effects)
{
    w.object();
    for (Metric m : s.plan.compared())
        w.key(metric_info(m).key).string(effect_text(effects[static_cast<size_t>(m)], m));
    w.end();
}

void conditions(JsonWriter &w, const CountConditions &c)
{
    w.object();
    w.key(key::counter).string(c.counter);
    w.key(key::tool).string(c.tool);
    w.key(key::libc).string(c.libc);
    w.key(key::environment).string(c.environment);
    w.key(key::processor).string(c.processor);
    w.end();
}

void string_or_null(JsonWriter &w, const std::string &text)
{
    if (text.empty())
        w.null();
    else
        w.string(text);
}

// Where and how the check ran, so that a later check read against it can
// say what differs.
void where(JsonWriter &w, const Check &s)
{
    w.key(key::suite).object(Layout::lines);
    w.key(key::version).string(SUITE_VERSION);
    w.key(key::started).string(started_text(s, "%Y-%m-%dT%H:%M:%S%z"));
    w.key(key::host).object();
    w.key(key::name).string(s.machine.name);
    w.key(key::processor).string(s.machine.processor);
    w.key(key::processors).integer(s.machine.processors);
    w.key(key::kernel).string(s.machine.kernel);
    w.end();
    w.key(key::time_limit).number(s.plan.limit, "%g");
    w.key(key::runner);
    if (s.runner.empty())
        w.null();
    else
        w.string(s.runner);
    effects(w.key(key::min_effects), s, s.min_effects);
    effects(w.key("min_effects_across_calls"), s, s.across_effects);
    w.key(key::test_folder);
    if (s.plan.tests_dir.empty())
        w.null();
    else
        w.string(s.plan.tests_dir);
    w.key(key::shard);
    if (s.plan.shard.empty())
        w.null();
    else
        w.string(s.plan.shard);
    // One tolerance holds for every test.
    w.key(key::tolerance);
    if (const Tolerance t = s.plan.tests.empty() ? Tolerance{} : s.plan.tests.front().tolerance; t.any()) {
        w.object();
        w.key(key::absolute).number(t.absolute, "%.17g");
        w.key(key::relative).number(t.relative, "%.17g");
        w.end();
    } else {
        w.null();
    }
    w.key(key::contracts).object();
    for (const Contract &c : s.plan.tests)
        w.key(c.name).string(contract_digest(c));
    w.end();
    // Counted: what the counts depend on, so that counts made otherwise are
    // not compared with them.
    if (s.counting)
        conditions(w.key(key::count), *s.counting);
    w.end();
}

void builds(JsonWriter &w, const Check &s)
{
    w.key(key::builds).array(Layout::lines);
    for (size_t b = 0; b < s.plan.builds.size(); ++b) {
        w.object();
        w.key(key::label).string(s.plan.builds[b].label);
        w.key(key::dir).string(s.plan.builds[b].dir);
        w.key(key::reference).boolean(s.plan.is_reference(b));
        w.key(key::stored).boolean(s.plan.builds[b].stored);
        // Its processor and emulator; counted, under what, since builds of
        // several processors are counted each by its own.
        string_or_null(w.key(key::target), s.plan.builds[b].target);
        string_or_null(w.key(key::emulator), s.plan.builds[b].emulator);
        w.key(key::count);
        if (s.plan.builds[b].counted)
            conditions(w, *s.plan.builds[b].counted);
        else
            w.null();
        w.end();
    }
    w.end();
}

void comparison(JsonWriter &w, const Check &s, size_t p, size_t b, Metric m, const Comparison &c)
{
    const Cell &cell = s.cell(p, b);
    w.object();
    w.key(key::build).string(s.plan.builds[b].label);
    w.key(key::reference).string(s.plan.builds[s.plan.reference_of(b)].label);
    w.key(key::program).string(s.plan.programs[p]->name);
    w.key(key::metric).string(metric_info(m).key);
    optional_number(w.key("ratio"), c.ratio);
    optional_number(w.key("ci_low"), c.ci_low);
    optional_number(w.key("ci_high"), c.ci_high);
    optional_number(w.key("p_value"), c.p);
    w.key("verdict").string(difference_word(c.verdict));
    if (c.verdict == Difference::not_compared)
        w.key("why").string(c.why);
    w.key("estimate").number(c.estimate);
    w.key("reference_estimate").number(c.reference_estimate);
    w.key(key::runs).integer(static_cast<long long>(c.runs));
    w.key("reference_runs").integer(static_cast<long long>(c.reference_runs));
    w.key("too_few_runs").boolean(too_few_runs(c));
    const size_t decided = cell.decided_after[static_cast<size_t>(m)];
    if (decided == 0)
        w.key("decided_after").null();
    else
        w.key("decided_after").integer(static_cast<long long>(decided));
    w.key("method").string(method(m, c));
    w.key("across_calls").boolean(s.across_calls(b));
    w.key("waited").boolean(c.set_aside);
    // Where the builds differ, where the metric says.
    if (metric_info(m).functions && (c.verdict == Difference::higher || c.verdict == Difference::lower)) {
        w.key(key::functions).array();
        for (const FunctionCounts &f : cell.differing) {
            w.object();
            w.key(key::name).string(f.name);
            w.key("count").number(f.count, "%.0f");
            w.key("reference_count").number(f.reference_count, "%.0f");
            w.end();
        }
        w.end();
    }
    w.end();
}

void comparisons(JsonWriter &w, const Check &s)
{
    w.key(key::comparisons).array(Layout::lines);
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            for (Metric m : s.plan.compared()) {
                const auto &c = s.cell(p, b).compared[static_cast<size_t>(m)];
                if (c)
                    comparison(w, s, p, b, m, *c);
            }
    w.end();
}

// Against stored checks: what each says that differs from this one, which
// were cut short, which were taken in noise, which programs one held to
// another contract, and how verdicts changed against the reference.
void against(JsonWriter &w, const Check &s)
{
    w.key(key::differences).array(Layout::lines);
    for (const Mismatch &m : s.mismatches) {
        w.object();
        w.key(key::file).string(m.file);
        w.key("what").string(m.what);
        w.key("there").string(m.there);
        w.key("here").string(m.here);
        w.end();
    }
    w.end();
    w.key(key::cut_short).array();
    for (const CutShort &c : s.cut_short) {
        w.object();
        w.key(key::file).string(c.file);
        w.key(key::how).string(c.how);
        w.end();
    }
    w.end();
    w.key("taken_in_noise").array();
    for (const Noisy &n : s.noisy) {
        w.object();
        w.key(key::build).string(s.plan.builds[n.build].label);
        w.key("waited").object();
        for (const auto &[p, ratio] : n.programs)
            w.key(s.plan.programs[p]->name).number(ratio, "%.3f");
        w.end();
        w.end();
    }
    w.end();
    w.key(key::not_comparable).array();
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            if (s.cell(p, b).incomparable) {
                w.object();
                w.key(key::build).string(s.plan.builds[b].label);
                w.key(key::program).string(s.plan.programs[p]->name);
                w.end();
            }
    w.end();
    w.key(key::changes).array(Layout::lines);
    for (const Changed &c : s.changes) {
        w.object();
        w.key(key::build).string(s.plan.builds[c.build].label);
        w.key(key::program).string(s.plan.programs[c.program]->name);
        w.key("before").string(outcome_word(s.cell(c.program, s.plan.reference_of(c.build))));
        w.key("after").string(outcome_word(s.cell(c.program, c.build)));
        w.key("change").string(change_key(c.change));
        w.end();
    }
    w.end();
}

// What made the exit status, as the text report's last line says it.
void gate(JsonWriter &w, const Report &r)
{
    w.key(key::gate).object();
    w.key("status").integer(r.check.failed ? 2 : r.gate.status);
    w.key("found").array();
    for (const std::string &said : r.gate.said)
        w.string(said);
    w.end();
    w.end();
}

// A counted cell: whether from main or the process's start, whether its
// runs' counts differ, and each function's own count, most first.
void counted(JsonWriter &w, const Cell &c)
{
    if (!c.estimate || !c.estimate->has(Metric::instructions))
        return;
    w.key(key::counted_from).string(c.whole_process ? "start" : "main");
    if (c.varies[static_cast<size_t>(Metric::instructions)])
        w.key("counts_differ").boolean(true);
    std::vector<std::pair<std::string, double>> functions(c.functions.begin(), c.functions.end());
    std::stable_sort(functions.begin(), functions.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    w.key(key::functions).array();
    for (const auto &[name, count] : functions)
        w.array().string(name).number(count, "%.0f").end();
    w.end();
}

void test(JsonWriter &w, const Check &s, size_t p, size_t b)
{
    const Cell &c = s.cell(p, b);
    w.object();
    w.key(key::name).string(s.name(p, b));
    w.key(key::code).string(kind(c.verdict.fault).lit);
    w.key(key::output).string(output(c, s));
    w.key(key::kind).string(kind(c.verdict.fault).key);
    if (c.estimate && c.estimate->has(Metric::wall_time))
        w.key(key::elapsed).number((*c.estimate)[Metric::wall_time], "%.6f");
    else
        w.key(key::elapsed).null();
    if (c.estimate || !c.digest.empty()) {
        w.key(key::metrics).object();
        if (c.estimate)
            figures(w, *c.estimate, recorded(s, false));
        if (!c.digest.empty())
            w.key(key::hash).string(c.digest);
        w.end();
    }
    const std::vector<Metric> record = recorded(s, true);
    w.key(key::runs).array(c.runs.size() > 1 ? Layout::lines : Layout::line);
    for (const Sample &sample : c.runs) {
        w.object();
        w.key(key::code).string(kind(sample.fault).lit);
        // A failed run's kind, so that it reads back as what it was.
        if (sample.fault != Fault::none)
            w.key(key::kind).string(kind(sample.fault).key);
        if (sample.figures) {
            figures(w, *sample.figures, record);
            if (sample.figures->voluntary_switches >= 0)
                w.key(key::voluntary_switches).integer(sample.figures->voluntary_switches);
        }
        w.end();
    }
    w.end();
    counted(w, c);
    w.end();
}

} // namespace

void write_json(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    JsonWriter w(to);
    w.object(Layout::lines);
    w.key(key::lit_version).array().integer(1).integer(0).integer(0).end();
    w.key(key::elapsed).number(s.elapsed, "%.6f");
    w.key(key::rounds).integer(static_cast<long long>(s.rounds));
    w.key(key::stopped).string(stop_word(s.stop));
    w.key(key::signal);
    if (s.signal != 0)
        w.string(signal_name(s.signal));
    else
        w.null();
    where(w, s);
    estimators(w, s);
    builds(w, s);
    comparisons(w, s);
    against(w, s);
    gate(w, r);
    w.key(key::tests).array(Layout::lines);
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            test(w, s, p, b);
    w.end();
    w.end();
}
