#include "check.h"

#include <algorithm>

#include "kinds.h"

Check::Check(Plan p) : plan(std::move(p)), cells(plan.cells()), concluded_(plan.programs.size())
{
}

bool Check::across_calls(size_t build) const
{
    const Build &b = plan.builds[build];
    const Build &r = plan.builds[plan.reference];
    return build != plan.reference && (b.stored || r.stored) && !(b.stored && r.stored && b.dir == r.dir);
}

size_t Check::family() const
{
    size_t n = 0;
    for (Metric m : plan.compared())
        n += metric_info(m).exact ? 0 : 1;
    return plan.programs.size() * n;
}

std::string Check::name(size_t program, size_t build) const
{
    std::string name = plan.programs[program]->name;
    return several() ? plan.builds[build].label + " :: " + name : name;
}

size_t Check::count(bool (*which)(const Cell &)) const
{
    size_t n = 0;
    for (size_t i = 0; i < cells.size(); ++i)
        n += !plan.builds[i % plan.builds.size()].stored && which(cells[i]) ? 1 : 0;
    return n;
}

std::vector<std::pair<size_t, size_t>> Check::failures() const
{
    std::vector<std::pair<size_t, size_t>> f;
    for (size_t p = 0; p < plan.programs.size(); ++p)
        for (size_t b = 0; b < plan.builds.size(); ++b)
            if (::failed(cell(p, b)))
                f.emplace_back(p, b);
    return f;
}

void Check::add(size_t cell, size_t round, Verdict &&v, std::optional<Figures> figures)
{
    add_run(cells[cell], round, std::move(v), figures);
    // Rounds that go on until decided are counted only once they end.
    if (plan.until_decided)
        return;
    const size_t builds = plan.builds.size();
    const size_t program = cell / builds;
    const auto planned = static_cast<size_t>(plan.repeat);
    for (size_t b = 0; b < builds; ++b)
        if (!plan.builds[b].stored && cells[program * builds + b].runs.size() < planned)
            return;
    conclude_row(program);
}

void Check::conclude_all()
{
    if (!plan.until_decided) {
        rounds = static_cast<size_t>(plan.repeat);
        for (size_t i = 0; i < cells.size(); ++i)
            if (!plan.builds[i % plan.builds.size()].stored)
                rounds = std::min(rounds, cells[i].runs.size());
    }
    for (size_t p = 0; p < plan.programs.size(); ++p)
        if (!concluded_[p])
            conclude_row(p);
    compare_all();
    list_changes();
    note_waiting();
    for (Cell &c : cells)
        for (size_t m = 0; m < metric_count; ++m) {
            const bool decided = c.compared[m] && c.compared[m]->verdict != Difference::undecided;
            if (!decided)
                c.decided_after[m] = 0;
            else if (c.decided_after[m] == 0)
                c.decided_after[m] = rounds;
        }
}

void Check::conclude_row(size_t program)
{
    const size_t builds = plan.builds.size();
    for (size_t b = 0; b < builds; ++b)
        conclude(cells[program * builds + b]);
    concluded_[program] = true;
}

bool Check::decided_after(size_t rounds_done)
{
    rounds = rounds_done;
    for (Cell &c : cells)
        conclude(c);
    compare_all();
    compared_ = false;
    bool all = true;
    for (Cell &c : cells)
        for (size_t m = 0; m < metric_count; ++m) {
            if (!c.compared[m])
                continue;
            if (c.compared[m]->verdict == Difference::undecided && !c.compared[m]->set_aside)
                all = false;
            else if (c.decided_after[m] == 0)
                c.decided_after[m] = rounds;
        }
    return all;
}

// Each build's comparisons with the reference, for every program that passed
// in both, are one family.
void Check::compare_all()
{
    const size_t builds = plan.builds.size();
    const double level = interval_level(family(), alpha_spent());
    const std::vector<Metric> metrics = plan.compared();
    for (Cell &c : cells)
        c.compared = {};
    for (size_t b = 0; b < builds; ++b) {
        if (b == plan.reference)
            continue;
        std::vector<Comparison *> members;
        std::vector<MinEffect> effects;
        for (size_t p = 0; p < plan.programs.size(); ++p) {
            const Cell &reference = cells[p * builds + plan.reference];
            Cell &other = cells[p * builds + b];
            if (!passed(reference) || !passed(other) || reference.incomparable || other.incomparable)
                continue;
            compare_cells(reference, other, metrics, level, effects_for(b));
            for (Metric m : metrics) {
                if (metric_info(m).exact)
                    continue;
                members.push_back(&*other.compared[static_cast<size_t>(m)]);
                effects.push_back(effects_for(b)[static_cast<size_t>(m)]);
            }
        }
        decide(members, effects, alpha_spent());
        if (across_calls(b))
            set_aside_waited(b);
    }
    compared_ = true;
}

// Across calls, a metric that counts waiting is no sure figure of a cell
// whose runs all waited for the processor, on either side.
void Check::set_aside_waited(size_t build)
{
    const size_t builds = plan.builds.size();
    for (size_t p = 0; p < plan.programs.size(); ++p) {
        const Cell &reference = cells[p * builds + plan.reference];
        Cell &other = cells[p * builds + build];
        if (reference.waited == 0 && other.waited == 0)
            continue;
        for (const MetricInfo &i : metric_table())
            if (auto &c = other.compared[static_cast<size_t>(i.metric)]; c && i.waits) {
                c->verdict = Difference::undecided;
                c->set_aside = true;
            }
    }
}

void Check::note_waiting()
{
    noisy.clear();
    const size_t builds = plan.builds.size();
    for (size_t b = 0; b < builds; ++b) {
        bool across = false;
        for (size_t o = 0; o < builds; ++o)
            across = across || (across_calls(o) && (o == b || b == plan.reference));
        if (!across)
            continue;
        Noisy n{b, {}};
        for (size_t p = 0; p < plan.programs.size(); ++p)
            if (const Cell &c = cells[p * builds + b]; c.waited > 0)
                n.programs.emplace_back(p, c.waited);
        if (!n.programs.empty())
            noisy.push_back(std::move(n));
    }
}

// Against the reference, every program that fails in either build, and
// every one that ran in only one of them.
void Check::list_changes()
{
    changes.clear();
    const size_t builds = plan.builds.size();
    for (size_t p = 0; p < plan.programs.size(); ++p)
        for (size_t b = 0; b < builds; ++b) {
            const Cell &before = cells[p * builds + plan.reference];
            const Cell &after = cells[p * builds + b];
            if (b == plan.reference || before.incomparable || after.incomparable)
                continue;
            std::optional<Change> c;
            if (not_run(before) != not_run(after))
                c = not_run(before) ? Change::added : Change::gone;
            else if (::failed(before))
                c = ::failed(after) ? Change::still_failing : Change::now_passing;
            else if (::failed(after))
                c = Change::now_failing;
            if (c)
                changes.push_back({p, b, *c});
        }
}

bool passed(const Cell &c)
{
    return kind(c.verdict.fault).count == Count::passed;
}

bool failed(const Cell &c)
{
    return kind(c.verdict.fault).count == Count::failed;
}

bool not_run(const Cell &c)
{
    return kind(c.verdict.fault).count == Count::skipped;
}
