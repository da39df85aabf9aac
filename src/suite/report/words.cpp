/*
 * Turns a check's findings into the phrases every report uses: the counts and last line, how the
 * rounds ended, a cell's verdict, a comparison's ratio, mark and interval, changes against the
 * reference, and notes on stored checks, noise and emulators. Each function reads only its
 * arguments and keeps no state. Functions that take an Escape pass outside text such as labels,
 * names and files through it, so one wording serves several report formats. comparison_text joins
 * ratio_text, mark and interval_text, and all three decide inversion through the same inverted()
 * and lean(), so a turned ratio always comes with a turned interval.
 */
#include "words.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "escape.h"
#include "kinds.h"
#include "model.h"
#include "program_file.h"

std::string counts(const Check &s)
{
    // Passed and failed always show, even at zero; the other counts appear only when nonzero, e.g.
    // "9 passed, 0 failed, 2 not run".
    std::string c = std::to_string(s.count(passed)) + " passed, " + std::to_string(s.count(failed)) + " failed";
    if (size_t n = s.count(failed_as_expected); n > 0)
        c += ", " + std::to_string(n) + " failed as expected";
    if (size_t n = s.count(unmeasured); n > 0)
        c += ", " + std::to_string(n) + " not measured";
    if (size_t n = s.count(not_run); n > 0)
        c += ", " + std::to_string(n) + " not run";
    return c;
}

std::string last_line(const Report &r)
{
    std::string t = counts(r.check);
    // The first of the gate's words follows "; " and the rest follow ", ", e.g. "9 passed, 0
    // failed; 1 slower, 2 larger".
    for (size_t i = 0; i < r.gate.said.size(); ++i)
        t += (i == 0 ? "; " : ", ") + r.gate.said[i];
    return t;
}

std::string rounds_text(const Check &s)
{
    // Empty unless the plan repeats until decided.
    if (!s.plan.until_decided)
        return "";
    // A single round takes no plural: "1 round, ".
    std::string t = std::to_string(s.rounds) + " round" + (s.rounds == 1 ? "" : "s") + ", ";
    switch (s.stop) {
    case Check::Stop::decided: return t + "until every comparison was decided";
    case Check::Stop::cap: return t + "the most allowed (--max-repeat)";
    case Check::Stop::budget: return t + "until the budget of " + limit_text(s.plan.budget) + " was spent";
    case Check::Stop::planned:
    case Check::Stop::interrupted:
    case Check::Stop::failed: break;
    }
    // Planned, interrupted and failed leave the switch, so all three end as "until the check was
    // stopped".
    return t + "until the check was stopped";
}

const char *stop_word(Check::Stop stop)
{
    switch (stop) {
    case Check::Stop::decided: return "decided";
    case Check::Stop::cap: return "cap";
    case Check::Stop::budget: return "budget";
    case Check::Stop::interrupted: return "interrupted";
    case Check::Stop::failed: return "failed";
    case Check::Stop::planned: break;
    }
    // Planned, and any value the switch does not name, give "planned".
    return "planned";
}

std::string short_verdict(const Cell &c)
{
    // Only flaky cells show counts, e.g. 2 failures in 20 runs gives "flaky: 2 of 20 runs failed".
    if (c.verdict.fault != Fault::flaky)
        return kind(c.verdict.fault).words;
    return "flaky: " + std::to_string(c.failures) + " of " + std::to_string(c.runs.size()) + " runs failed";
}

namespace {

std::string times(double r)
{
    char buf[32];
    // The thresholds sit where rounding would add a digit, so 9.996 prints as "10.0" rather than
    // "10.00", and 99.96 as "100".
    std::snprintf(buf, sizeof buf, r >= 99.95 ? "%.0f" : r >= 9.995 ? "%.1f" : "%.2f", r);
    return buf;
}

// Where the estimate of an undecided comparison leans: beyond the minimum
// effect on one side.
int lean(const Comparison &c)
{
    // Only undecided comparisons with a ratio can lean; every other case gives 0.
    if (c.verdict != Difference::undecided || !c.ratio)
        return 0;
    const double up = 1 + c.effect;
    // With effect 0.05, up is 1.05: ratio 1.10 gives 1, 0.90 (below 1/1.05, about 0.952) gives -1,
    // and 1.00 gives 0. A ratio of 0 never leans down, so it is never inverted into a division by
    // zero.
    return *c.ratio > up ? 1 : *c.ratio > 0 && *c.ratio < 1 / up ? -1 : 0;
}

// A build found, or leaning, faster or smaller is shown by how many times:
// the reference's figure over its own, as people read "116x faster".
bool inverted(const Comparison &c)
{
    // Only lower verdicts and downward leans are turned, and only for a positive ratio, so 1/ratio
    // stays finite.
    return c.ratio && *c.ratio > 0 && (c.verdict == Difference::lower || lean(c) < 0);
}

} // namespace

std::string ratio_text(const Comparison &c)
{
    if (!c.ratio || c.verdict == Difference::not_compared)
        return "-";
    // A lower ratio of 0.0086 is shown as 1/0.0086, about 116.3, which prints as "116x".
    return times(inverted(c) ? 1 / *c.ratio : *c.ratio) + "x";
}

bool too_few_runs(const Comparison &c)
{
    // Exact comparisons, same code and not compared are never tested, so they never count as
    // having too few runs.
    const bool tested = !c.exact && c.verdict != Difference::same_code && c.verdict != Difference::not_compared;
    return tested && (c.runs < fewest_runs || c.reference_runs < fewest_runs);
}

std::string interval_text(const Comparison &c)
{
    if (c.verdict == Difference::same_code || c.verdict == Difference::not_compared)
        return "";
    if (too_few_runs(c))
        return "too few runs";
    if (!c.ci_low || !c.ci_high)
        return "";
    // Turned, the ends swap so the interval still ascends: ratio 0.5 with [0.4, 0.625] shows as
    // [1.60, 2.50].
    const double low = inverted(c) ? 1 / *c.ci_high : *c.ci_low;
    // Turned, an interval that reaches down to nothing reaches up without end.
    const std::string high = !inverted(c) ? times(*c.ci_high) : *c.ci_low > 0 ? times(1 / *c.ci_low) : "\u221e";
    // Appended a piece at a time: gcc 12 warns, wrongly, of a chain of +.
    std::string t = "[";
    t.append(times(low)).append(", ").append(high).append("]");
    return t;
}

std::string mark(const Comparison &c, Metric m)
{
    const MetricInfo &i = metric_info(m);
    switch (c.verdict) {
    case Difference::higher: return i.higher;
    case Difference::lower: return i.lower;
    case Difference::same: return "~";
    case Difference::same_code: return "same code";
    case Difference::not_compared: return "not compared";
    case Difference::undecided: break;
    }
    // An undecided comparison that was set aside reads "waited" whatever way it leans.
    if (c.set_aside)
        return "waited";
    // A lean takes the metric's own word with a question mark, e.g. "slower?".
    if (lean(c) > 0)
        return std::string(i.higher) + "?";
    if (lean(c) < 0)
        return std::string(i.lower) + "?";
    return "?";
}

std::string comparison_text(const Comparison &c, Metric m)
{
    std::string t = ratio_text(c);
    // Ratio and mark always appear; the interval is added only when there is one, so a same-code
    // result reads "1.00x same code" or "- same code".
    t.append(" ").append(mark(c, m));
    if (const std::string interval = interval_text(c); !interval.empty())
        t.append(" ").append(interval);
    return t;
}

const char *difference_word(Difference d)
{
    switch (d) {
    case Difference::higher: return "higher";
    case Difference::lower: return "lower";
    case Difference::same: return "same";
    case Difference::same_code: return "same-code";
    case Difference::not_compared: return "not-compared";
    case Difference::undecided: break;
    }
    return "undecided";
}

namespace {

// The counter in words, or each build's where they differ.
std::string counted_under(const Check &s)
{
    const CountConditions *one = nullptr;
    // Only builds counted in this call, not stored ones, are compared. Any two unequal counters
    // give "each build's counter". With none, the check's own counting is used, and empty if that
    // is absent too.
    for (const Build &b : s.plan.builds)
        if (b.counted && !b.stored) {
            if (one != nullptr && !(*one == *b.counted))
                return "each build's counter";
            one = &*b.counted;
        }
    return one != nullptr ? counter_words(*one) : s.counting ? counter_words(*s.counting) : "";
}

} // namespace

std::string estimators_text(const Check &s, bool brief)
{
    std::string t;
    std::string read;
    for (Metric m : s.plan.compared()) {
        const MetricInfo &i = metric_info(m);
        if (brief && !i.alone)
            continue;
        switch (i.source) {
        // Metrics read from a file gather apart and skip the estimator: one figure per program,
        // not one per run.
        case Source::file: read += std::string(read.empty() ? "" : ", ") + i.words; continue;
        case Source::counter:
            t += std::string(t.empty() ? "" : ", ") + i.words;
            // Counter metrics read e.g. "instructions counted under X, the median".
            if (const std::string under = counted_under(s); !under.empty())
                t += " counted under " + under + ",";
            break;
        case Source::run: t += std::string(t.empty() ? "" : ", ") + i.words; break;
        }
        t += std::string(" the ") + estimator_words(i.estimator);
    }
    // In brief, only metrics that one build's table shows are listed, with neither "of the runs"
    // nor the file part.
    if (brief)
        return t;
    // "of the runs" follows only run and counter metrics; the file part joins after "; ".
    if (!t.empty())
        t += " of the runs";
    if (!read.empty())
        t += (t.empty() ? "" : "; ") + read + " read once from each program's file";
    return t;
}

std::string spread_text(double spread)
{
    // Multiplying by 50 gives half the spread as a percentage: 0.12 gives "±6%". At 99.5 or more
    // it would round to 100, so ">99%" is shown instead.
    const double half = spread * 50;
    if (half >= 99.5)
        return ">99%";
    char buf[32];
    std::snprintf(buf, sizeof buf, "\u00b1%.0f%%", half);
    return buf;
}

std::string started_text(const Check &s, const char *format)
{
    char text[64] = "";
    std::tm local{};
    // localtime_r converts the start time to local time without shared state; the format goes
    // straight to strftime.
    localtime_r(&s.started, &local);
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string command_line(const Check &s)
{
    std::string line;
    for (const std::string &word : s.command) {
        if (!line.empty())
            line += ' ';
        // A word made only of these characters stays bare. Any other word, the empty one included,
        // is single-quoted, and each ' inside becomes '\'' (close, escaped quote, reopen): it's
        // becomes 'it'\''s', and an empty word becomes ''.
        const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                    "0123456789_./=:,+-") == std::string::npos;
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        for (char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

std::string stopped_because(const Check &s)
{
    std::string why;
    // A signal outranks a failure. Rounds are added only when the check repeated, e.g. repeat 10
    // stopped after 3 gives "interrupted by SIGINT after 3 of 10 rounds".
    if (s.signal != 0) {
        why = "interrupted by " + signal_name(s.signal);
    } else if (s.failed) {
        why = "stopped by a failure of suite itself";
    }
    // Repeated, the rounds that ended; every run that ended counts.
    if (!why.empty() && (s.plan.repeat > 1 || s.plan.until_decided))
        why += " after " + std::to_string(s.rounds) + (s.plan.until_decided ? " rounds" : " of " +
               std::to_string(s.plan.repeat) + " rounds");
    return why;
}

std::string signal_name(int signal)
{
    // sigabbrev_np gives the name without "SIG", or null for an unknown signal, which then shows
    // as its number.
    const char *abbrev = sigabbrev_np(signal);
    return abbrev ? std::string("SIG") + abbrev : std::to_string(signal);
}

bool over_time(const Check &s, size_t build)
{
    // True only when the build's reference was stored by an earlier call and the build itself is
    // from this call; two stored builds are not over time.
    return s.plan.builds[s.plan.reference_of(build)].stored && !s.plan.builds[build].stored;
}

namespace {

// A change in words: "now failing" over time, else "failing".
const char *change_words(Change c, bool over_time)
{
    switch (c) {
    case Change::now_failing: return over_time ? "now failing" : "failing";
    case Change::now_passing: return over_time ? "now passing" : "passing";
    case Change::still_failing: return over_time ? "still failing" : "failing in both";
    case Change::added: return over_time ? "new" : "run here only";
    case Change::gone: break;
    }
    return over_time ? "gone" : "not run here";
}

} // namespace

const char *change_key(Change c)
{
    switch (c) {
    case Change::now_failing: return "now-failing";
    case Change::now_passing: return "now-passing";
    case Change::still_failing: return "still-failing";
    case Change::added: return "new";
    case Change::gone: break;
    }
    return "gone";
}

const char *outcome_word(const Cell &c)
{
    // The special faults are named first; otherwise the cell's passed or failed state decides, and
    // a cell that is neither is "absent".
    switch (c.verdict.fault) {
    case Fault::expected_failure: return "failed as expected";
    case Fault::unexpected_pass: return "passed unexpectedly";
    case Fault::unmeasured: return "not measured";
    default: break;
    }
    return passed(c) ? "passed" : failed(c) ? "failed" : "absent";
}

std::string changes_heading(const Check &s, Escape escape)
{
    // When builds for several processors each have their own reference, there is no single label
    // to name.
    if (s.plan.processors_differ() && !s.plan.across_processors)
        return "verdicts that differ from each processor's reference";
    const std::string reference = escape(s.plan.builds[s.plan.reference].label);
    // A stored reference is an earlier call, so its differences read as changes.
    return s.plan.builds[s.plan.reference].stored ? "changes against " + reference
                                                  : "verdicts that differ from " + reference;
}

namespace {

// "(passed before, failed now)", or "(passed in release, failed in gcc-o0)".
std::string before_and_after(const Check &s, size_t program, size_t build, Escape escape)
{
    const size_t reference = s.plan.reference_of(build);
    const Cell &before = s.cell(program, reference);
    const Cell &after = s.cell(program, build);
    // Over time the reference is simply "before" and the build "now"; within one call both builds
    // are named by label.
    if (over_time(s, build))
        return std::string("(") + outcome_word(before) + " before, " + outcome_word(after) + " now)";
    return std::string("(") + outcome_word(before) + " in " + escape(s.plan.builds[reference].label) + ", " +
           outcome_word(after) + " in " + escape(s.plan.builds[build].label) + ")";
}

} // namespace

std::string change_text(const Check &s, const Changed &c, Escape escape)
{
    return std::string(change_words(c.change, over_time(s, c.build))) + ": " + escape(s.name(c.program, c.build)) +
           " " + before_and_after(s, c.program, c.build, escape);
}

std::string change_brief(const Check &s, size_t program, size_t build, Change c, Escape escape)
{
    return std::string(change_words(c, over_time(s, build))) + " " + before_and_after(s, program, build, escape);
}

std::vector<std::string> stored_notes(const Check &s, Escape escape)
{
    std::vector<std::string> notes;
    // Each cut-short stored file gives its own note.
    for (const CutShort &c : s.cut_short)
        notes.push_back("the stored check " + escape(c.file) + " was cut short: " + c.how);
    return notes;
}

std::vector<std::string> noise_notes(const Check &s, Escape escape)
{
    std::vector<std::string> notes;
    for (const Noisy &n : s.noisy) {
        const Build &b = s.plan.builds[n.build];
        // A stored build names the file it came from; this call's build needs no file.
        std::string t = (b.stored ? "the runs of " + escape(b.label) + " stored in " + escape(b.dir)
                                  : "this call's runs of " + escape(b.label)) +
                        " were taken in noise";
        t += ": even the fastest run of ";
        // Names join with nothing before the first, " and " before the last and ", " otherwise.
        // Only the first carries the full phrase, e.g. "a (wall time 2 times its CPU time) and b
        // (1.5 times)".
        for (size_t i = 0; i < n.programs.size(); ++i) {
            char ratio[48];
            std::snprintf(ratio, sizeof ratio, i == 0 ? " (wall time %.2g times its CPU time)" : " (%.2g times)",
                          n.programs[i].second);
            t += std::string(i == 0 ? "" : i + 1 == n.programs.size() ? " and " : ", ") +
                 s.plan.programs[n.programs[i].first]->name + ratio;
        }
        t += " waited for the processor, so ";
        // The ending agrees in number with the programs listed.
        t += n.programs.size() == 1 ? "its wall time is" : "their wall times are";
        t += " not compared across calls";
        notes.push_back(std::move(t));
    }
    return notes;
}

std::string mismatch_text(const Mismatch &m)
{
    return m.what + ": " + text_quoted(m.there) + " there, " + text_quoted(m.here) + " here";
}

std::string not_compared_text(const Check &s, const NotCompared &n, Escape escape)
{
    // At most five names are listed: nine programs show five and "and 4 more)". A single program
    // is named in full, build included.
    constexpr size_t named = 5;
    const size_t count = n.programs.size();
    std::string t = std::string(metric_info(n.metric).words) + " not compared for ";
    if (count == 1) {
        t += escape(s.name(n.programs[0], n.build));
    } else {
        t += std::to_string(count) + " programs of " + escape(s.plan.builds[n.build].label) + " (";
        for (size_t i = 0; i < count && i < named; ++i)
            t += std::string(i == 0 ? "" : ", ") + escape(s.plan.programs[n.programs[i]]->name);
        t += count > named ? " and " + std::to_string(count - named) + " more)" : ")";
    }
    return t + ": " + escape(n.why);
}

std::string count_mark(const Cell &c, Metric m)
{
    // Only counter metrics with an estimate for m are marked; "≠" outranks "(whole)".
    if (!c.estimate || !c.estimate->has(m) || metric_info(m).source != Source::counter)
        return "";
    if (c.varies[static_cast<size_t>(m)])
        return "\u2260";
    return c.whole_process ? "(whole)" : "";
}

std::string finding_text(const Check &s, const Finding &f, Escape escape)
{
    const Cell &c = s.cell(f.program, f.build);
    // The metric's words and the comparison are joined first and then escaped as one text.
    if (f.metric)
        return escape(std::string(metric_info(*f.metric).words) + " " +
                      comparison_text(*c.compared[static_cast<size_t>(*f.metric)], *f.metric));
    // A cell that did not fail is here only for its change, so f.change is expected to be set.
    if (!failed(c))
        return change_brief(s, f.program, f.build, *f.change, escape);
    // A verdict's text quotes what it names already, as a terminal shows it.
    std::string t = escape == text_escaped ? c.verdict.text : escape(c.verdict.text);
    // Still failing says nothing the verdict does not.
    if (f.change && *f.change != Change::still_failing)
        t.append("; ").append(change_brief(s, f.program, f.build, *f.change, escape));
    return t;
}

std::string reference_words(const Check &s, Escape escape)
{
    // Uses the same test as changes_heading, so a heading and its ratios name the same reference.
    if (s.plan.processors_differ() && !s.plan.across_processors)
        return "each processor's reference";
    return escape(s.plan.builds[s.plan.reference].label);
}

namespace {

bool any_emulated(const Check &s)
{
    // True when any build, stored or not, has an emulator.
    for (const Build &b : s.plan.builds)
        if (!b.emulator.empty())
            return true;
    return false;
}

} // namespace

std::string target_words(const Check &s, size_t build, Escape escape)
{
    const Build &b = s.plan.builds[build];
    // Nothing is said when all builds are for one processor and none is emulated, or when the
    // build has no target.
    if ((!s.plan.processors_differ() && !any_emulated(s)) || b.target.empty())
        return "";
    // A known machine number is named by machine_name; otherwise the escaped target string is
    // used. The emulator is cut at " (", and a string with no " (" stays whole.
    std::string t = ", for " + (b.machine != 0 ? machine_name(b.machine, b.wide) : escape(b.target));
    // The emulator's Debian version, in parentheses, is in JSON.
    if (!b.emulator.empty())
        t += " under " + escape(b.emulator.substr(0, b.emulator.find(" (")));
    return t;
}

std::string emulator_note(const Check &s)
{
    if (!any_emulated(s))
        return "";
    std::string t = "under an emulator, times and memory are the emulator's: shown, and compared only between builds "
                    "for the same processor";
    // Instructions are the only figure compared across processors, and only when asked.
    if (s.plan.processors_differ())
        t += s.plan.across_processors
                 ? "; instructions are compared across processors, as asked, though their instruction sets differ"
                 : "; each processor's builds are compared with its own reference";
    return t;
}
