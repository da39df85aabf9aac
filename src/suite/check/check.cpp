#include "check.h"

#include <algorithm>

#include "kinds.h"
#include "parallel.h"

Check::Check(Plan p) : plan(std::move(p)), cells(plan.cells()), concluded_(plan.programs.size())
{
}

bool Check::across_calls(size_t build) const
{
    const Build &b = plan.builds[build];
    const size_t reference = plan.reference_of(build);
    const Build &r = plan.builds[reference];
    return build != reference && (b.stored || r.stored) && !(b.stored && r.stored && b.dir == r.dir);
}

size_t Check::family() const
{
    size_t n = 0;
    for (Metric m : plan.compared())
        n += metric_info(m).compared == Compared::tested ? 1 : 0;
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

size_t Check::count_compared(const std::vector<Metric> &metrics, bool made) const
{
    size_t n = 0;
    for (const Cell &c : cells)
        for (Metric m : metrics) {
            const auto &cmp = c.compared[static_cast<size_t>(m)];
            n += cmp && (cmp->verdict == Difference::not_compared) != made ? 1 : 0;
        }
    return n;
}

std::vector<std::pair<size_t, size_t>> Check::cells_where(bool (*which)(const Cell &)) const
{
    std::vector<std::pair<size_t, size_t>> f;
    for (size_t p = 0; p < plan.programs.size(); ++p)
        for (size_t b = 0; b < plan.builds.size(); ++b)
            if (which(cell(p, b)))
                f.emplace_back(p, b);
    return f;
}

std::vector<std::pair<size_t, size_t>> Check::failures() const
{
    return cells_where(::failed);
}

void Check::add(size_t cell, size_t round, Verdict &&v, std::optional<Figures> figures)
{
    add_run(cells[cell], round, std::move(v), figures);
    add_done(cell);
}

// Once every cell of the program has all its runs, or was left out of the
// rounds it lacks, the program's row is concluded.  Rounds that go on
// until decided are counted only once they end.
void Check::add_done(size_t cell)
{
    if (plan.until_decided)
        return;
    const size_t builds = plan.builds.size();
    const size_t program = cell / builds;
    const auto planned = static_cast<size_t>(plan.repeat);
    for (size_t b = 0; b < builds; ++b) {
        const Cell &c = cells[program * builds + b];
        if (!plan.builds[b].stored && c.runs.size() + c.left_out < planned)
            return;
    }
    conclude_row(program);
}

bool Check::leave_out(size_t cell)
{
    Cell &c = cells[cell];
    const bool settled = c.timed_out || (plan.until_decided && looked_ && !passed(c) && !c.runs.empty());
    if (!settled)
        return false;
    ++c.left_out;
    // Without its later rounds, the cell may be all its row waits for.
    if (!plan.until_decided)
        add_done(cell);
    return true;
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
        conclude(cells[program * builds + b], plan.programs[program]->expected_to_fail);
    concluded_[program] = true;
}

bool Check::decided_after(size_t rounds_done)
{
    rounds = rounds_done;
    looked_ = true;
    for (size_t i = 0; i < cells.size(); ++i)
        conclude(cells[i], plan.programs[i / plan.builds.size()]->expected_to_fail);
    compare_all();
    compared_ = false;
    bool all = true;
    for (Cell &c : cells)
        for (size_t m = 0; m < metric_count; ++m) {
            if (!c.compared[m])
                continue;
            // Identical code, and what is not compared, need no more runs.
            if (c.compared[m]->verdict == Difference::undecided && !c.compared[m]->set_aside)
                all = false;
            else if (c.decided_after[m] == 0)
                c.decided_after[m] = rounds;
        }
    return all;
}

// Each build's comparisons with the reference, for every program that passed
// in both, are one family.  The tested ones, each on its own and most of
// the cost, are made on every processor at once.
void Check::compare_all()
{
    const double level = interval_level(family(), alpha_spent());
    for (Cell &c : cells) {
        c.compared = {};
        c.differing.clear();
    }
    std::vector<Pending> pending;
    for (size_t b = 0; b < plan.builds.size(); ++b)
        if (!plan.is_reference(b))
            compare_programs(b, pending);
    parallel_for(pending.size(), [&](size_t i) {
        const Pending &p = pending[i];
        p.other->compared[static_cast<size_t>(p.metric)] =
            compare_cells(*p.reference, *p.other, p.metric, level, p.effect, !p.same_code);
    });
    size_t at = 0;
    for (size_t b = 0; b < plan.builds.size(); ++b) {
        if (plan.is_reference(b))
            continue;
        std::vector<Comparison *> members;
        std::vector<MinEffect> effects;
        for (; at < pending.size() && pending[at].build == b; ++at) {
            Comparison &c = *pending[at].other->compared[static_cast<size_t>(pending[at].metric)];
            if (pending[at].same_code) {
                c.verdict = Difference::same_code;
            } else {
                members.push_back(&c);
                effects.push_back(pending[at].effect);
            }
        }
        decide(members, effects, alpha_spent());
        if (across_calls(b))
            set_aside_waited(b);
    }
    compared_ = true;
}

namespace {

// A cell whose figures a comparison may take: it passed, or says nothing
// of the program for want of being measured.
bool may_compare(const Cell &c)
{
    return (passed(c) || unmeasured(c)) && !c.incomparable;
}

} // namespace

// Each program's comparisons in the build: those not made and the exact
// ones decided at once; those with noise left pending, those of identical
// code to be read as such.
void Check::compare_programs(size_t build, std::vector<Pending> &pending)
{
    for (size_t p = 0; p < plan.programs.size(); ++p) {
        const Cell &reference = cell(p, plan.reference_of(build));
        Cell &other = cells[p * plan.builds.size() + build];
        if (!may_compare(reference) || !may_compare(other))
            continue;
        const bool same_code = !compare_same_code && !reference.digest.empty() && reference.digest == other.digest;
        for (Metric m : plan.compared()) {
            // Where neither side has the figure (two scripts have no code
            // size), there is nothing to compare, and nothing is missing.
            if (samples(reference, m).empty() && samples(other, m).empty() && !unmeasured(reference) &&
                !unmeasured(other))
                continue;
            const MetricInfo &i = metric_info(m);
            const MinEffect &effect = effects_for(build)[static_cast<size_t>(m)];
            if (std::string why = unlike(p, build, m); !why.empty()) {
                Comparison c;
                c.verdict = Difference::not_compared;
                c.why = std::move(why);
                other.compared[static_cast<size_t>(m)] = std::move(c);
            } else if (i.compared == Compared::tested) {
                pending.push_back({&reference, &other, m, build, effect, same_code && i.noisy});
            } else {
                other.compared[static_cast<size_t>(m)] = compare_cells(reference, other, m, 0, effect, true);
            }
        }
    }
}

// Why a metric of a program is not compared between the reference and the
// build: a side not measured, without the figure, or counted otherwise;
// empty where the two were measured alike.
std::string Check::unlike(size_t program, size_t build, Metric m) const
{
    const MetricInfo &i = metric_info(m);
    const size_t reference = plan.reference_of(build);
    const size_t sides[] = {reference, build};
    // What is read of the file was read whether or not the run was measured.
    for (size_t b : sides)
        if (unmeasured(cell(program, b)) && i.source != Source::file)
            return "not measured in " + plan.builds[b].label;
    // A time or memory measured for another processor is another
    // machine's, or an emulator's.
    if (const std::string &a = plan.builds[reference].target, &b = plan.builds[build].target;
        i.source == Source::run && !a.empty() && !b.empty() && a != b)
        return std::string(i.words) + " of programs for two processors";
    if (i.source == Source::counter) {
        const Build &r = plan.builds[reference];
        const Build &o = plan.builds[build];
        for (const Build *b : {&r, &o})
            if (!b->counted)
                return std::string(i.words) + " not counted in " + b->label;
        // Named: the build counted otherwise than this call counts.  Two
        // processors, compared as asked, are counted by two emulators with
        // one plugin.
        const bool across = !r.target.empty() && !o.target.empty() && r.target != o.target;
        if (across ? r.counted->tool != o.counted->tool : !(*r.counted == *o.counted))
            return "counted under other conditions in " + (counting && *r.counted == *counting ? o.label : r.label);
    }
    for (size_t b : sides)
        if (samples(cell(program, b), m).empty())
            return std::string("no ") + i.words + " in " + plan.builds[b].label;
    if (i.source == Source::counter) {
        const Cell &r = cell(program, reference);
        const Cell &o = cell(program, build);
        if (r.whole_process != o.whole_process)
            return std::string("counted ") + (r.whole_process ? "whole" : "from main") + " in " +
                   plan.builds[reference].label + ", " + (o.whole_process ? "whole" : "from main") + " in " +
                   plan.builds[build].label;
    }
    return "";
}

// Across calls, a metric that counts waiting is no sure figure of a cell
// whose runs all waited for the processor, on either side.
void Check::set_aside_waited(size_t build)
{
    const size_t builds = plan.builds.size();
    for (size_t p = 0; p < plan.programs.size(); ++p) {
        const Cell &reference = cells[p * builds + plan.reference_of(build)];
        Cell &other = cells[p * builds + build];
        if (reference.waited == 0 && other.waited == 0)
            continue;
        for (const MetricInfo &i : metric_table())
            if (auto &c = other.compared[static_cast<size_t>(i.metric)];
                c && i.waits && c->verdict != Difference::same_code && c->verdict != Difference::not_compared) {
                c->verdict = Difference::undecided;
                c->set_aside = true;
            }
    }
}

void Check::note_waiting()
{
    noisy.clear();
    const std::vector<Metric> compared = plan.compared();
    if (std::none_of(compared.begin(), compared.end(), [](Metric m) { return metric_info(m).waits; }))
        return;
    const size_t builds = plan.builds.size();
    for (size_t b = 0; b < builds; ++b) {
        bool across = false;
        for (size_t o = 0; o < builds; ++o)
            across = across || (across_calls(o) && (o == b || b == plan.reference_of(o)));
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
            const Cell &before = cells[p * builds + plan.reference_of(b)];
            const Cell &after = cells[p * builds + b];
            if (plan.is_reference(b) || before.incomparable || after.incomparable || unmeasured(before) ||
                unmeasured(after))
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

bool unmeasured(const Cell &c)
{
    return kind(c.verdict.fault).count == Count::error;
}

bool failed_as_expected(const Cell &c)
{
    return kind(c.verdict.fault).count == Count::expected;
}
