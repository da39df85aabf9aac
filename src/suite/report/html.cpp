// The check as one small, static HTML page that needs nothing else, what
// differs first: the counts, a summary of every failure and real difference,
// the matrix of verdicts, each failure's details, how the check was made, and
// for each program a chart of every run's wall time and peak memory per
// build with the numbers beside it.  No script, no font, no image from anywhere: the charts
// are inline SVG, and the page's policy forbids loading anything.  Every text
// from outside goes out escaped, so it shows as text and makes no element.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "escape.h"
#include "kinds.h"
#include "model.h"
#include "page.h"
#include "words.h"

std::string page_text(std::string_view s)
{
    return xml_text(s);
}

namespace {

// A name from outside as code.
std::string code(std::string_view s)
{
    return "<code>" + xml_text(s) + "</code>";
}

const char *style =
    ":root{color-scheme:light dark;--fg:#1b1b1b;--bg:#fff;--muted:#4d4d4d;--line:#c8c8c8;--pass:#0b6e2f;"
    "--fail:#a3151a;--flaky:#8a4a00;--skip:#4d4d4d;--dot:#1d4f9c;--ref:#6b1d9a}\n"
    "@media (prefers-color-scheme:dark){:root{--fg:#ececec;--bg:#141414;--muted:#b5b5b5;--line:#4a4a4a;"
    "--pass:#7fe0a0;--fail:#ff9a94;--flaky:#ffc880;--skip:#b5b5b5;--dot:#8fb8ff;--ref:#dba8ff}}\n"
    "body{font:1rem/1.45 system-ui,sans-serif;color:var(--fg);background:var(--bg);margin:0 auto;"
    "max-width:64rem;padding:1rem}\n"
    "h1{font-size:1.5rem}h2{font-size:1.25rem;margin-top:2rem}h3{font-size:1.1rem;margin-bottom:.25rem}\n"
    ".wide{overflow-x:auto}table{border-collapse:collapse;margin:.5rem 0}"
    "th,td{border:1px solid var(--line);padding:.2rem .5rem;text-align:left;vertical-align:top}\n"
    "td.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}\n"
    ".pass{color:var(--pass)}.fail{color:var(--fail);font-weight:bold}.flaky{color:var(--flaky);font-weight:bold}"
    ".skip{color:var(--skip)}\n"
    "dt{font-weight:bold;float:left;clear:left;margin-right:.5rem}dd{margin:0 0 .2rem 0}\n"
    "code,pre{font-family:ui-monospace,monospace;white-space:pre-wrap;overflow-wrap:anywhere}\n"
    "svg{display:block;max-width:100%;height:auto}svg text{fill:var(--fg);font:12px system-ui,sans-serif}\n"
    ".grid{stroke:var(--line)}.dot,.bad{fill:none;stroke-width:6}.dot{stroke:var(--dot);stroke-opacity:.6;"
    "stroke-linecap:round}.bad{stroke:var(--fail);stroke-linecap:square}.median{stroke:var(--fg);"
    "stroke-width:2.5}.ref{fill:var(--ref);font-weight:bold}\n"
    "figure{margin:.5rem 0}figcaption{color:var(--muted);font-size:.9rem}\n"
    ".badge{font-weight:bold;border:1px solid currentColor;border-radius:.25rem;padding:0 .25rem;"
    "white-space:nowrap}.up{color:var(--fail)}.down{color:var(--pass)}ul.summary{padding-left:1.25rem;overflow-wrap:anywhere}\n"
    // A program's charts are laid out only as they scroll into view, so
    // that a page of a thousand opens at once.
    "section{content-visibility:auto;contain-intrinsic-size:auto 40rem}\n"
    "@media print{body{max-width:none}.wide{overflow:visible}a{color:inherit;text-decoration:none}"
    "section{break-inside:avoid}}\n";

const char *css_class(const Cell &c)
{
    if (c.verdict.fault == Fault::flaky)
        return "flaky";
    switch (kind(c.verdict.fault).count) {
    case Count::passed: return "pass";
    case Count::failed: return "fail";
    case Count::error: return "flaky";
    case Count::expected:
    case Count::skipped: break;
    }
    return "skip";
}

} // namespace

// A comparison's verdict in words: "slower", "the same", "undecided,
// leaning faster", "undecided: too few runs".
std::string verdict_words(const Comparison &c, Metric m)
{
    std::string marked = mark(c, m);
    switch (c.verdict) {
    case Difference::same: return "the same";
    case Difference::same_code: return "the same code";
    case Difference::not_compared: return "not compared: " + c.why;
    case Difference::undecided:
        if (too_few_runs(c))
            return "undecided: too few runs";
        return marked == "?" ? "undecided" : "undecided, leaning " + marked.substr(0, marked.size() - 1);
    case Difference::higher:
    case Difference::lower: break;
    }
    return marked;
}

// A symbol for the eye and the words for everyone: a cell never says its
// verdict by colour alone.
std::string verdict_cell(const Cell &c, const std::string &more, const std::string &details)
{
    // No verdict either way, where a run was not run or not measured.
    const char *symbol = passed(c) ? "\xe2\x9c\x93" : not_run(c) || unmeasured(c) ? "\xe2\x80\x93" : "\xe2\x9c\x97";
    std::string words = page_text(short_verdict(c));
    if (!details.empty())
        words = "<a href=\"#" + details + "\">" + words + "</a>";
    return std::string("<td class=\"") + css_class(c) + "\"><span aria-hidden=\"true\">" + symbol + "</span> " +
           words + more + "</td>";
}

namespace {

// Where a failed cell's details are: by the numbers of its program and
// build, since a test's name or a label may hold anything.
std::string failure_id(size_t program, size_t build)
{
    return "f-" + std::to_string(program) + "-" + std::to_string(build);
}

bool real_difference(const Comparison &c)
{
    return c.verdict == Difference::higher || c.verdict == Difference::lower;
}

// A comparison as the matrix and the summary show it: a real difference as
// a badge, in words and not by colour alone; the rest in small print.
std::string difference(const Comparison &c, Metric m)
{
    const std::string ratio = page_text(ratio_text(c));
    if (!real_difference(c))
        return "<small>" + ratio + " " + page_text(verdict_words(c, m)) + "</small>";
    return std::string("<span class=\"badge ") + (c.verdict == Difference::higher ? "up" : "down") + "\">" + ratio +
           " " + mark(c, m) + "</span>";
}

// What differs first: every failed cell, with its details and how it
// changed against the reference, every other change and every real
// difference, each once; then what stayed undecided.
void summary(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    std::fprintf(to, "<h2>Summary</h2>\n");
    std::string items;
    for (const Finding &f : r.findings) {
        const Cell &c = s.cell(f.program, f.build);
        const std::string name = page_text(s.name(f.program, f.build));
        const std::string program = "<a href=\"#p-" + std::to_string(f.program) + "\">" + name + "</a>";
        if (f.metric) {
            const Comparison &cmp = *c.compared[static_cast<size_t>(*f.metric)];
            items += "<li>" + program + ": " + metric_info(*f.metric).words + " " + difference(cmp, *f.metric) + " " +
                     page_text(interval_text(cmp)) + "</li>\n";
        } else if (failed(c)) {
            // A failure's details fold under it, where the grid's cell links.
            items += "<li id=\"" + failure_id(f.program, f.build) + "\" class=\"" + std::string(css_class(c)) + "\">";
            std::string details;
            for (const std::string &d : c.verdict.details)
                details += "<li><code>" + page_text(d) + "</code></li>";
            const std::string line = program + ": " + finding_text(s, f, page_text);
            if (details.empty())
                items += line;
            else
                items.append("<details open><summary>").append(line).append("</summary><ul>").append(details).append(
                    "</ul></details>");
            items += "</li>\n";
        } else {
            items += "<li>" + program + ": " + finding_text(s, f, page_text) + "</li>\n";
        }
    }
    if (!items.empty())
        std::fprintf(to, "<ul class=\"summary\">\n%s</ul>\n", items.c_str());
    else
        std::fprintf(to, "<p>Every cell passed%s.</p>\n",
                     s.several() ? " and no build differs from the reference by more than the minimum effect" : "");
    for (const auto &notes : {stored_notes(s, code), noise_notes(s, code)})
        for (const std::string &note : notes)
            std::fprintf(to, "<p class=\"fail\">%s.</p>\n", note.c_str());
    for (const Mismatch &m : s.mismatches)
        std::fprintf(to, "<p>The stored check <code>%s</code> differs: %s.</p>\n", page_text(m.file).c_str(),
                     page_text(mismatch_text(m)).c_str());
    for (auto [p, b] : s.cells_where(unmeasured))
        std::fprintf(to, "<p class=\"flaky\">%s: %s</p>\n", page_text(s.name(p, b)).c_str(),
                     page_text(s.cell(p, b).verdict.text).c_str());
    for (const NotCompared &n : r.not_compared)
        std::fprintf(to, "<p>%s.</p>\n", not_compared_text(s, n, page_text).c_str());
    if (const size_t n = r.undecided; n > 0)
        std::fprintf(to, "<p>%zu comparison%s undecided: more runs may decide %s (<code>--repeat auto</code>).</p>\n",
                     n, n == 1 ? "" : "s", n == 1 ? "it" : "them");
}

// Each build's own line: its counts and the programs that failed there.
void build_counts(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    if (!s.several())
        return;
    std::fprintf(to, "<div class=\"wide\"><table><caption class=\"n\">each build</caption>\n<tr><th>build</th>"
                     "<th>passed</th><th>failed</th><th>failing</th></tr>\n");
    for (size_t b = 0; b < s.plan.builds.size(); ++b) {
        const BuildCount &n = r.builds[b];
        std::string failing;
        for (size_t i = 0; i < n.failing.size() && i < 20; ++i)
            failing += (i == 0 ? "" : ", ") + page_text(s.plan.programs[n.failing[i]]->name);
        if (n.failing.size() > 20)
            failing += " and " + std::to_string(n.failing.size() - 20) + " more";
        std::fprintf(to, "<tr><th>%s</th><td class=\"n\">%zu</td><td class=\"n\">%zu</td><td>%s</td></tr>\n",
                     page_text(s.plan.builds[b].label).c_str(), n.passed, n.failed, failing.c_str());
    }
    std::fprintf(to, "</table></div>\n");
}

// A build's heading in the grid.
std::string build_heading(const Check &s, size_t b)
{
    return page_text(s.plan.builds[b].label) + (s.several() && s.plan.is_reference(b) ? " (reference)" : "") +
           (s.across_calls(b)           ? " <small>(across calls)</small>"
            : s.plan.builds[b].stored ? " <small>(stored)</small>"
                                      : "");
}

// A cell of the grid: its verdict, and how its headline figures compare.
std::string grid_cell(const Check &s, size_t p, size_t b)
{
    const Cell &c = s.cell(p, b);
    std::string more = c.incomparable ? "<br><small>not comparable: another contract</small>" : "";
    for (Metric m : s.plan.compared()) {
        const auto &cmp = c.compared[static_cast<size_t>(m)];
        if (cmp && metric_info(m).headline)
            more += std::string("<br><small>") + metric_info(m).brief + "</small> " + difference(*cmp, m);
    }
    return verdict_cell(c, more, failed(c) ? failure_id(p, b) : "");
}

// The grid: a row per program and a column per build, or, where the builds
// outnumber the programs, a row per build, so that it does not grow wide;
// past rows_always_shown programs, those that failed or differ.
void matrix(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    const auto [programs, by_build] = verdict_grid(r);
    const size_t builds = s.plan.builds.size();
    std::fprintf(to, "<h2>Verdicts</h2>\n<div class=\"wide\"><table class=\"matrix\"><caption class=\"n\">each "
                     "program in each build%s</caption>\n<tr><th>%s</th>",
                 s.several() ? ", its wall time and peak memory against the reference" : "", by_build ? "build" : "program");
    if (by_build)
        for (size_t p : programs)
            std::fprintf(to, "<th><a href=\"#p-%zu\">%s</a></th>", p, page_text(s.plan.programs[p]->name).c_str());
    else
        for (size_t b = 0; b < builds; ++b)
            std::fprintf(to, "<th>%s</th>", build_heading(s, b).c_str());
    std::fprintf(to, "</tr>\n");
    if (by_build) {
        for (size_t b = 0; b < builds; ++b) {
            std::fprintf(to, "<tr><th>%s</th>", build_heading(s, b).c_str());
            for (size_t p : programs)
                std::fprintf(to, "%s", grid_cell(s, p, b).c_str());
            std::fprintf(to, "</tr>\n");
        }
    } else {
        for (size_t p : programs) {
            std::fprintf(to, "<tr><th><a href=\"#p-%zu\">%s</a></th>", p, page_text(s.plan.programs[p]->name).c_str());
            for (size_t b = 0; b < builds; ++b)
                std::fprintf(to, "%s", grid_cell(s, p, b).c_str());
            std::fprintf(to, "</tr>\n");
        }
    }
    std::fprintf(to, "</table></div>\n");
    if (const size_t hidden = s.plan.programs.size() - programs.size(); hidden > 0)
        std::fprintf(to, "<p>%zu more program%s passed in every build and differ in nothing: not shown.</p>\n", hidden,
                     hidden == 1 ? "" : "s");
}

// Where a build's counts differ from the reference's: the functions that
// differ most.
void differing(std::FILE *to, const Check &s, size_t program)
{
    for (size_t b = 0; b < s.plan.builds.size(); ++b) {
        const Cell &c = s.cell(program, b);
        if (c.differing.empty())
            continue;
        std::fprintf(to, "<table><caption class=\"n\">functions whose own counts differ most in %s</caption>\n"
                         "<tr><th>function</th><th>%s</th><th>%s</th></tr>\n",
                     page_text(s.plan.builds[b].label).c_str(), page_text(s.plan.builds[b].label).c_str(),
                     page_text(s.plan.builds[s.plan.reference_of(b)].label).c_str());
        for (const FunctionCounts &f : c.differing)
            std::fprintf(to, "<tr><td><code>%s</code></td><td class=\"n\">%s</td><td class=\"n\">%s</td></tr>\n",
                         page_text(f.name).c_str(), count_text(f.count).c_str(), count_text(f.reference_count).c_str());
        std::fprintf(to, "</table>\n");
    }
}

// How the check was made: when, where, with what, and what the figures and
// marks mean.
void how_made(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    const std::string when = started_text(s, "%Y-%m-%d %H:%M:%S %z");
    std::fprintf(to, "<h2>The check</h2>\n<dl><dt>when</dt><dd>%s</dd><dt>host</dt><dd>%s</dd><dt>command</dt>"
                     "<dd><code>%s</code></dd><dt>programs</dt><dd>%zu, each run %zu time%s, time limit %s</dd>",
                 when.c_str(), page_text(s.machine.name).c_str(), page_text(command_line(s)).c_str(), s.plan.programs.size(), s.planned_runs(),
                 s.planned_runs() == 1 ? "" : "s", limit_text(s.plan.limit).c_str());
    if (std::string rounds = rounds_text(s); !rounds.empty())
        std::fprintf(to, "<dt>rounds</dt><dd>%s</dd>", page_text(rounds).c_str());
    if (!s.runner.empty())
        std::fprintf(to, "<dt>runner</dt><dd><code>%s</code></dd>", page_text(s.runner).c_str());
    if (const std::string note = emulator_note(s); !note.empty())
        std::fprintf(to, "<dt>emulator</dt><dd>%s</dd>", page_text(note).c_str());
    if (s.counting) {
        // Each counter once, with the builds it counted where there are several.
        std::vector<std::pair<std::string, std::string>> counters;
        for (const Build &b : s.plan.builds)
            if (b.counted && !b.stored) {
                const std::string c = conditions_text(*b.counted);
                auto at = std::find_if(counters.begin(), counters.end(), [&c](const auto &x) { return x.first == c; });
                if (at == counters.end())
                    counters.emplace_back(c, b.label);
                else
                    at->second += ", " + b.label;
            }
        if (counters.empty())
            counters.emplace_back(conditions_text(*s.counting), "");
        for (auto &[c, labels] : counters) {
            if (counters.size() > 1)
                c.append(" (").append(labels).append(")");
            std::fprintf(to, "<dt>counted</dt><dd>%s</dd>", page_text(c).c_str());
        }
    }
    // With several builds, every figure and mark the page shows, in words.
    if (s.several())
        for (const Legend &l : r.legend)
            std::fprintf(to, "<dt>%s</dt><dd>%s</dd>", page_text(l.term).c_str(), page_text(l.words).c_str());
    else
        std::fprintf(to, "<dt>figures</dt><dd>%s</dd>", page_text(estimators_text(s)).c_str());
    std::fprintf(to, "</dl>\n<div class=\"wide\"><table><caption class=\"n\">builds</caption>\n"
                     "<tr><th>build</th><th>folder</th></tr>\n");
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        std::fprintf(to, "<tr><th>%s%s</th><td><code>%s</code>%s</td></tr>\n", page_text(s.plan.builds[b].label).c_str(),
                     s.several() && s.plan.is_reference(b) ? " (reference)" : "", page_text(s.plan.builds[b].dir).c_str(),
                     target_words(s, b, page_text).c_str());
    std::fprintf(to, "</table></div>\n");
}

} // namespace

void write_html(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    std::fprintf(to,
                 "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                 "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                 "'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                 "<meta name=\"color-scheme\" content=\"light dark\">\n<title>suite: %s</title>\n<style>\n%s</style>\n"
                 "</head>\n<body>\n",
                 page_text(counts(s)).c_str(), style);
    std::fprintf(to, "<h1>suite: %s</h1>\n", page_text(last_line(r)).c_str());
    if (std::string why = stopped_because(s); !why.empty())
        std::fprintf(to, "<p class=\"fail\">%s</p>\n", page_text(why).c_str());
    summary(to, r);
    build_counts(to, r);
    matrix(to, r);
    how_made(to, r);
    std::fprintf(to, "<h2>Programs</h2>\n");
    for (size_t p = 0; p < s.plan.programs.size(); ++p) {
        if (!r.shown[p])
            continue;
        std::fprintf(to, "<section id=\"p-%zu\"><h3>%s</h3>\n", p,
                     page_text(s.plan.programs[p]->name).c_str());
        for (Metric m : s.plan.compared())
            if (metric_info(m).headline)
                chart(to, s, p, m);
        differing(to, s, p);
        std::fprintf(to, "</section>\n");
    }
    std::fprintf(to, "</body>\n</html>\n");
}
