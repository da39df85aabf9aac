/*
 * Joins stored checks to today's plan and check. plan_stored must run first: it reads each file
 * and names its builds. Builds of the same name from several files become one, and all are put
 * ahead of today's builds. read.parts is indexed the same way as those leading builds. fill_stored
 * relies on that when it appends each stored cell's runs to the matching check cell. It then
 * records in s.mismatches every way a file's conditions differ from today's, and in s.cut_short
 * every file whose run stopped early.
 */
#include "baseline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "check.h"

Status plan_stored(const std::vector<Baseline> &given, const std::string &reference, Plan &plan, Baselines &read)
{
    std::vector<Build> stored;
    for (const Baseline &b : given) {
        // Added before reading, so read.files.size() - 1 is this file's index below.
        Stored &file = read.files.emplace_back();
        if (Status e = read_stored(b.path, plan.tests, !plan.tests_dir.empty(), file))
            return e;
        std::string label = b.label;
        if (label.empty()) {
            // With no '/', rfind gives npos and npos + 1 is 0, so the whole path is kept.
            // "runs.json" becomes "runs", while ".json" alone is kept as it is.
            label = b.path.substr(b.path.rfind('/') + 1);
            if (label.ends_with(".json") && label.size() > 5)
                label.resize(label.size() - 5);
        }
        for (size_t i = 0; i < file.builds.size(); ++i) {
            // A lone build takes the label itself; several become "label/build".
            const std::string name = file.builds.size() == 1 ? label : label + "/" + file.builds[i].label;
            size_t at = 0;
            // A build whose name an earlier file already gave joins that build's sample, and its
            // path is appended to dir unless already present.
            while (at < stored.size() && stored[at].label != name)
                ++at;
            if (at == stored.size()) {
                stored.push_back({name, b.path, true});
                read.parts.emplace_back();
            } else if (stored[at].dir.find(b.path) == std::string::npos) {
                stored[at].dir += ", " + b.path;
            }
            // parts grows in step with stored, so at indexes both.
            read.parts[at].emplace_back(read.files.size() - 1, i);
        }
    }
    // Checked before insertion so that no label names two builds.
    for (const Build &s : stored)
        for (const Build &b : plan.builds)
            if (s.label == b.label)
                return Error{"a stored build and a folder are both labelled '" + s.label +
                             "'; label one with LABEL=, as --baseline LABEL=FILE or LABEL=DIR"};
    // Put at the front, so that stored build b is plan.builds[b], which fill_stored depends on.
    plan.builds.insert(plan.builds.begin(), stored.begin(), stored.end());
    // Set after insertion, so the reference may name a stored build.
    return plan.set_reference(reference);
}

void add_stored(Check &s, size_t cell, const StoredCell &stored)
{
    Cell &c = s.cells[cell];
    for (const StoredRun &r : stored.runs) {
        // Each failing run takes the cell's first failure, since that is all the file keeps; an
        // unmeasured run keeps its own fault.
        Verdict v = r.fault == Fault::none ? Verdict{Fault::none, "passed", {}} : stored.failure;
        if (r.fault == Fault::unmeasured)
            v.fault = Fault::unmeasured;
        // Appended after any runs that an earlier file of the same build gave.
        add_run(c, c.runs.size(), std::move(v), r.figures);
    }
    // The first source to fill these fields wins; later files do not replace them.
    if (c.functions.empty()) {
        c.functions = stored.functions;
        c.whole_process = stored.whole_process;
    }
    for (const MetricInfo &i : metric_table())
        if (stored.of_file.has(i.metric) && !c.of_file.has(i.metric)) {
            c.of_file[i.metric] = stored.of_file[i.metric];
            s.plan.add_metric(i.metric);
        }
    if (c.digest.empty())
        c.digest = stored.digest;
}

namespace {

void differs(Check &s, const Stored &f, const std::string &what, const std::string &there, const std::string &here)
{
    // Equal values record nothing, and an empty stored value reads "not said".
    if (there != here)
        s.mismatches.push_back({f.path, what, there.empty() ? "not said" : there, here});
}

} // namespace

void fill_stored(Check &s, const Baselines &read)
{
    const size_t builds = s.plan.builds.size();
    for (size_t b = 0; b < read.parts.size(); ++b) {
        // How its first file counted stands for the build's.
        if (!read.parts[b].empty()) {
            const auto [file, in] = read.parts[b].front();
            const StoredBuild &first = read.files[file].builds[in];
            // A build without its own count falls back to the file's.
            s.plan.builds[b].counted = first.count ? first.count : read.files[file].count;
            s.plan.builds[b].target = first.target;
        }
        for (auto [file, in] : read.parts[b]) {
            const Stored &f = read.files[file];
            for (const StoredCell &c : f.builds[in].cells) {
                const auto p = std::find(s.plan.programs.begin(), s.plan.programs.end(), c.program);
                // Programs that today's plan lacks are skipped.
                if (p == s.plan.programs.end())
                    continue;
                // Cells run program by program, each with all builds: with 3 builds, program 2 and
                // build 1 give cell 7.
                const size_t cell = static_cast<size_t>(p - s.plan.programs.begin()) * builds + b;
                add_stored(s, cell, c);
                const auto digest = f.contracts.find(c.program->name);
                // A program the file held to another contract stays but is marked incomparable.
                if (digest != f.contracts.end() && digest->second != contract_digest(*c.program))
                    s.cells[cell].incomparable = true;
            }
        }
    }
    char limit[32];
    // %g gives, for example, "10 s" for a limit of 10.
    std::snprintf(limit, sizeof limit, "%g s", s.plan.limit);
    for (const Stored &f : read.files) {
        differs(s, f, "suite's version", f.version, SUITE_VERSION);
        // How the programs were measured: timed, or counted and under what.
        const auto measured = [](const std::optional<CountConditions> &c) {
            return c ? "counted under " + counter_words(*c) : std::string("timed");
        };
        // Timed on one side and counted on the other is one mismatch, without the details.
        if (f.count.has_value() != s.counting.has_value()) {
            s.mismatches.push_back({f.path, "the programs", measured(f.count), measured(s.counting)});
        } else if (s.counting) {
            // Each processor's counts against this call's for it, where
            // the file says each build's; else the file's one counter.
            std::vector<std::pair<const CountConditions *, const CountConditions *>> pairs;
            std::set<std::string> targets;
            // For each target, the first stored build that counted is paired with the first of
            // today's counted builds for that target; the set keeps a target from being paired
            // twice.
            for (const StoredBuild &sb : f.builds)
                if (sb.count && targets.insert(sb.target).second)
                    for (const Build &b : s.plan.builds)
                        if (!b.stored && b.counted && b.target == sb.target) {
                            pairs.emplace_back(&*sb.count, &*b.counted);
                            break;
                        }
            // Reached only with both f.count and s.counting present, since they were found equal
            // in presence and s.counting is set.
            if (targets.empty())
                pairs.emplace_back(&*f.count, &*s.counting);
            // Each differing field is listed on its own.
            for (auto [there, here] : pairs)
                if (!(*there == *here))
                    for (auto [what, a, b] : {std::tuple{"counter", &there->counter, &here->counter},
                                              std::tuple{"counting tool", &there->tool, &here->tool},
                                              std::tuple{"C library", &there->libc, &here->libc},
                                              std::tuple{"counted programs' environment", &there->environment,
                                                         &here->environment},
                                              std::tuple{"processor's features", &there->processor,
                                                         &here->processor}})
                        differs(s, f, what, *a, *b);
        }
        differs(s, f, "host", f.machine.name, s.machine.name);
        differs(s, f, "processor", f.machine.processor, s.machine.processor);
        // A count of 0 reads as not said.
        differs(s, f, "processors", f.machine.processors > 0 ? std::to_string(f.machine.processors) : "",
                std::to_string(s.machine.processors));
        differs(s, f, "kernel", f.machine.kernel, s.machine.kernel);
        char there[32] = "";
        if (f.limit)
            std::snprintf(there, sizeof there, "%g s", *f.limit);
        differs(s, f, "time limit", there, limit);
        // nullopt turns into "" and so reads "not said", while an empty runner reads "none".
        differs(s, f, "runner", f.runner ? (f.runner->empty() ? "none" : *f.runner) : "",
                s.runner.empty() ? "none" : s.runner);
        for (Metric m : s.plan.compared()) {
            const MetricInfo &i = metric_info(m);
            const auto e = f.estimators.find(i.key);
            // A metric the stored check did not measure: how it measured
            // is said above.
            if (e == f.estimators.end() && !f.estimators.empty())
                continue;
            differs(s, f, std::string(i.words) + " estimator", e == f.estimators.end() ? "" : e->second,
                    estimator_words(i.estimator));
            const auto x = f.effects.find(i.key);
            differs(s, f, std::string(i.words) + " minimum effect", x == f.effects.end() ? "" : x->second,
                    effect_text(s.min_effects[static_cast<size_t>(m)], m));
        }
        for (const Contract *c : s.plan.programs) {
            const auto d = f.contracts.find(c->name);
            if (d != f.contracts.end() && d->second != contract_digest(*c))
                s.mismatches.push_back({f.path, std::string(c->name) + "'s contract", "another", "today's"});
        }
        if (f.contracts.empty())
            s.mismatches.push_back({f.path, "contracts", "not said", "said"});
        if (!f.unknown.empty()) {
            std::string names;
            // At most five names are listed, then "and N more".
            for (size_t i = 0; i < f.unknown.size() && i < 5; ++i)
                names += (i == 0 ? "" : ", ") + f.unknown[i];
            if (f.unknown.size() > 5)
                names += " and " + std::to_string(f.unknown.size() - 5) + " more";
            s.mismatches.push_back({f.path, "tests", std::to_string(f.unknown.size()) + " more there: " + names,
                                    "not among these tests"});
        }
        // One round reads "round"; any other count reads "rounds".
        const std::string after = " after " + std::to_string(f.rounds) + " round" + (f.rounds == 1 ? "" : "s");
        if (f.stopped == "interrupted")
            s.cut_short.push_back({f.path, "interrupted" + (f.signal.empty() ? "" : " by " + f.signal) + after});
        else if (f.stopped == "failed")
            s.cut_short.push_back({f.path, "stopped by a failure of suite itself" + after});
    }
}
