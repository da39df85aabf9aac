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
#include "report.h"

namespace {

std::string h(std::string_view s)
{
    return xml_text(s);
}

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
    "white-space:nowrap}.up{color:var(--fail)}.down{color:var(--pass)}ul.summary{padding-left:1.25rem}\n"
    "@media print{body{max-width:none}.wide{overflow:visible}a{color:inherit;text-decoration:none}"
    "section{break-inside:avoid}}\n";

const char *css_class(const Cell &c)
{
    if (c.verdict.fault == Fault::flaky)
        return "flaky";
    switch (kind(c.verdict.fault).count) {
    case Count::passed: return "pass";
    case Count::failed: return "fail";
    case Count::skipped: break;
    }
    return "skip";
}

// A comparison's verdict in words: "slower", "the same", "undecided,
// leaning faster", "undecided: too few runs".
std::string verdict_words(const Comparison &c, Metric m)
{
    const std::string marked = mark(c, m);
    switch (c.verdict) {
    case Difference::same: return "the same";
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
std::string verdict_cell(const Cell &c, const std::string &more = "", const std::string &details = "")
{
    const char *symbol = passed(c) ? "\xe2\x9c\x93" : not_run(c) ? "\xe2\x80\x93" : "\xe2\x9c\x97";
    std::string words = h(short_verdict(c));
    if (!details.empty())
        words = "<a href=\"#" + details + "\">" + words + "</a>";
    return std::string("<td class=\"") + css_class(c) + "\"><span aria-hidden=\"true\">" + symbol + "</span> " +
           words + more + "</td>";
}

// Where a failed cell's details are: by the build's number, since a label
// may hold anything.
std::string failure_id(const Check &s, size_t program, size_t build)
{
    return "f-" + std::string(s.plan.programs[program]->name) + "-" + std::to_string(build);
}

bool real(const Comparison &c)
{
    return c.verdict == Difference::higher || c.verdict == Difference::lower;
}

// A comparison as the matrix and the summary show it: a real difference as
// a badge, in words and not by colour alone; the rest in small print.
std::string difference(const Comparison &c, Metric m)
{
    const std::string ratio = h(ratio_text(c));
    if (!real(c))
        return "<small>" + ratio + " " + h(verdict_words(c, m)) + "</small>";
    return std::string("<span class=\"badge ") + (c.verdict == Difference::higher ? "up" : "down") + "\">" + ratio +
           " " + mark(c, m) + "</span>";
}

// Figures as the page shows them, in a unit chosen for the largest.
struct Unit {
    const char *name;
    double per; // of the metric's own unit in this one
};

Unit unit_for(Metric m, double largest)
{
    if (m == Metric::peak_rss_kib)
        return largest >= 1024.0 * 1024 ? Unit{"GiB", 1024.0 * 1024} : largest >= 1024 ? Unit{"MiB", 1024} : Unit{"KiB", 1};
    // As every report writes a time: ms below 10 s.
    return largest >= 10 ? Unit{"s", 1} : Unit{"ms", 1e-3};
}

// A figure as every report writes it, kept on one line.
std::string figure_of(double v, Metric m)
{
    std::string t = m == Metric::peak_rss_kib ? memory_text(std::lround(v)) : time_text(v);
    t.replace(t.find(' '), 1, "\xc2\xa0");
    return t;
}

// Where values fall across the chart: from 0 on a linear axis, or over a
// logarithmic one where they span more than ten times.
struct Scale {
    double lo = 0;
    double hi = 1;
    bool log = false;
    double x0 = 0;
    double x1 = 1;

    double at(double v) const
    {
        double f = log ? (std::log10(std::max(v, lo)) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                       : (v - lo) / (hi - lo);
        return x0 + std::clamp(f, 0.0, 1.0) * (x1 - x0);
    }
};

Scale scale_of(const std::vector<double> &values, double x0, double x1)
{
    Scale s;
    s.x0 = x0;
    s.x1 = x1;
    if (values.empty())
        return s;
    const auto [small, large] = std::minmax_element(values.begin(), values.end());
    if (*small > 0 && *large / *small > 10) {
        // A little room either side of the data, not a whole decade.
        s.log = true;
        s.lo = *small / 1.25;
        s.hi = *large * 1.25;
    } else {
        s.hi = *large > 0 ? *large * 1.08 : 1;
    }
    return s;
}

std::vector<double> ticks(const Scale &s)
{
    std::vector<double> t;
    if (s.log) {
        // 1, 2 and 5 times each power of ten within the axis, or the powers
        // alone where those would crowd it.
        for (int k = static_cast<int>(std::floor(std::log10(s.lo))); std::pow(10, k) <= s.hi; ++k)
            for (double f : {1.0, 2.0, 5.0})
                if (const double v = f * std::pow(10, k); v >= s.lo && v <= s.hi)
                    t.push_back(v);
        if (t.size() > 9)
            std::erase_if(t, [](double v) { return std::fabs(std::log10(v) - std::round(std::log10(v))) > 1e-9; });
        return t;
    }
    const double raw = s.hi / 5;
    const double tenth = std::pow(10, std::floor(std::log10(raw)));
    const double step = raw / tenth >= 5 ? 5 * tenth : raw / tenth >= 2 ? 2 * tenth : tenth;
    for (int i = 0; i * step <= s.hi * 1.0001; ++i)
        t.push_back(i * step);
    return t;
}

// A label short enough for the chart's margin; the table beside has it whole.
std::string short_label(const std::string &label)
{
    constexpr size_t most = 18;
    size_t chars = 0;
    for (size_t i = 0; i < label.size(); ++i)
        if ((label[i] & 0xc0) != 0x80 && ++chars > most)
            return label.substr(0, i) + "\xe2\x80\xa6";
    return label;
}

// Each run of the program in each build as a dot on one axis, the median a
// bar, in the unit the largest figure calls for.
void svg_chart(std::FILE *to, const Check &s, size_t program, Metric m, const Unit &u)
{
    const size_t builds = s.plan.builds.size();
    const std::string name = s.plan.programs[program]->name;
    std::vector<double> all;
    for (size_t b = 0; b < builds; ++b)
        for (double v : samples(s.cell(program, b), m))
            all.push_back(v);
    constexpr double width = 640;
    constexpr double left = 150;
    constexpr double row = 26;
    const double height = 12 + row * static_cast<double>(builds) + 38;
    // The axis in the unit shown, so that its ticks fall on round numbers.
    for (double &v : all)
        v /= u.per;
    const Scale sc = scale_of(all, left, width - 24);
    auto x_of = [&](double v) { return sc.at(v / u.per); };
    const std::string id = "c-" + name + (m == Metric::wall_time ? "-wall" : "-peak");

    std::fprintf(to,
                 "<figure><svg viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" height=\"%.0f\" role=\"img\" "
                 "aria-labelledby=\"%s\"><title id=\"%s\">%s: %s of each run, per build, the estimate marked; the "
                 "numbers are in the table below</title>\n",
                 width, height, width, height, id.c_str(), id.c_str(), h(name).c_str(), metric_words(m));
    const double bottom = 12 + row * static_cast<double>(builds);
    for (double t : ticks(sc)) {
        const double x = sc.at(t);
        char label[32];
        std::snprintf(label, sizeof label, "%g", t);
        std::fprintf(to, "<line class=\"grid\" x1=\"%.1f\" y1=\"8\" x2=\"%.1f\" y2=\"%.0f\"/>"
                         "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%s</text>\n",
                     x, x, bottom, x, bottom + 14, label);
    }
    std::fprintf(to, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">%s (%s%s)</text>\n", (left + width - 24) / 2,
                 bottom + 32, metric_words(m), u.name, sc.log ? ", logarithmic" : "");
    for (size_t b = 0; b < builds; ++b) {
        const Cell &c = s.cell(program, b);
        const double y = 12 + row * (static_cast<double>(b) + 0.5);
        const bool reference = s.several() && b == s.plan.reference;
        std::fprintf(to, "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\"%s>%s</text>\n", left - 10, y + 4,
                     reference ? " class=\"ref\"" : "", h(short_label(s.plan.builds[b].label)).c_str());
        // Each run a dot drawn as a round-capped stroke of no length, which
        // keeps a page of many runs small; a failed run a square.
        std::string good;
        std::string bad;
        for (const Sample &r : c.runs) {
            if (!r.figures)
                continue;
            // A little spread up and down, so that equal runs stay apart.
            const double dy = static_cast<double>(r.run % 5) * 2.5 - 5;
            char dot[48];
            std::snprintf(dot, sizeof dot, "M%.1f %.1fh0", x_of(value(*r.figures, m)), y + dy);
            (r.fault == Fault::none ? good : bad) += dot;
        }
        std::fprintf(to, "<g>");
        if (!good.empty())
            std::fprintf(to, "<path class=\"dot\" d=\"%s\"/>", good.c_str());
        if (!bad.empty())
            std::fprintf(to, "<path class=\"bad\" d=\"%s\"/>", bad.c_str());
        if (c.estimate) {
            const double x = x_of(value(*c.estimate, m));
            std::fprintf(to, "<line class=\"median\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", x, y - 10, x,
                         y + 10);
        }
        std::fprintf(to, "</g>\n");
    }
    std::fprintf(to, "</svg><figcaption>%s of %s: each run a dot (a square where the run failed), the %s a "
                     "bar.</figcaption></figure>\n",
                 metric_words(m), h(name).c_str(), estimator_words(m));
}

// The same numbers as a table, for everyone and for print.
void chart_table(std::FILE *to, const Check &s, size_t program, Metric m)
{
    const size_t builds = s.plan.builds.size();
    const std::string name = s.plan.programs[program]->name;
    // The minimum is the lowest run: shown once.
    const bool lowest = estimator(m) != Estimator::minimum;
    std::fprintf(to, "<div class=\"wide\"><table><caption class=\"n\">%s of %s</caption>\n<tr><th>build</th>"
                     "<th>verdict</th><th>runs</th><th>%s</th>%s<th>highest</th>",
                 metric_words(m), h(name).c_str(), estimator_words(m), lowest ? "<th>lowest</th>" : "");
    if (s.several())
        std::fprintf(to, "<th>ratio to %s, and its interval</th><th>difference</th>",
                     h(s.plan.builds[s.plan.reference].label).c_str());
    std::fprintf(to, "</tr>\n");
    for (size_t b = 0; b < builds; ++b) {
        const Cell &c = s.cell(program, b);
        std::vector<double> v = samples(c, m);
        std::fprintf(to, "<tr><th>%s</th>%s<td class=\"n\">%zu</td>", h(s.plan.builds[b].label).c_str(),
                     verdict_cell(c).c_str(), c.runs.size());
        if (c.estimate && !v.empty())
            std::fprintf(to, "<td class=\"n\">%s</td>%s<td class=\"n\">%s</td>",
                         figure_of(value(*c.estimate, m), m).c_str(),
                         lowest ? ("<td class=\"n\">" + figure_of(*std::min_element(v.begin(), v.end()), m) + "</td>").c_str()
                                : "",
                         figure_of(*std::max_element(v.begin(), v.end()), m).c_str());
        else
            std::fprintf(to, "<td></td>%s<td></td>", lowest ? "<td></td>" : "");
        if (s.several()) {
            const auto &cmp = c.compared[static_cast<size_t>(m)];
            if (b == s.plan.reference) {
                std::fprintf(to, "<td>reference</td><td></td>");
            } else if (cmp) {
                char p[32] = "";
                if (cmp->p)
                    std::snprintf(p, sizeof p, " (p = %.2g)", *cmp->p);
                std::fprintf(to, "<td class=\"n\">%s %s</td><td>%s%s</td>", h(ratio_text(*cmp)).c_str(),
                             h(too_few_runs(*cmp) ? "" : interval_text(*cmp)).c_str(), h(verdict_words(*cmp, m)).c_str(),
                             p);
            } else {
                std::fprintf(to, "<td></td><td>not compared</td>");
            }
        }
        std::fprintf(to, "</tr>\n");
    }
    std::fprintf(to, "</table></div>\n");
}

void chart(std::FILE *to, const Check &s, size_t program, Metric m)
{
    double largest = 0;
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        for (double v : samples(s.cell(program, b), m))
            largest = std::max(largest, v);
    const Unit u = unit_for(m, largest);
    svg_chart(to, s, program, m, u);
    chart_table(to, s, program, m);
}

// What differs first: every failed cell and every real difference, each
// linking to its details; then what stayed undecided.
void summary(std::FILE *to, const Check &s)
{
    std::fprintf(to, "<h2>Summary</h2>\n");
    std::string items;
    for (const Finding &f : findings(s)) {
        const Cell &c = s.cell(f.program, f.build);
        const std::string name = h(s.name(f.program, f.build));
        if (!f.metric) {
            items += "<li class=\"" + std::string(css_class(c)) + "\"><a href=\"#" +
                     failure_id(s, f.program, f.build) + "\">" + name + "</a>: " + h(c.verdict.text) + "</li>\n";
            continue;
        }
        const Comparison &cmp = *c.compared[static_cast<size_t>(*f.metric)];
        items += "<li><a href=\"#p-" + std::string(s.plan.programs[f.program]->name) + "\">" + name + "</a>: " +
                 metric_words(*f.metric) + " " + difference(cmp, *f.metric) + " " + h(interval_text(cmp)) + "</li>\n";
    }
    if (!items.empty())
        std::fprintf(to, "<ul class=\"summary\">\n%s</ul>\n", items.c_str());
    else
        std::fprintf(to, "<p>Every cell passed%s.</p>\n",
                     s.several() ? " and no build differs from the reference by more than the minimum effect" : "");
    if (!s.changes.empty()) {
        std::fprintf(to, "<p>Against %s:</p>\n<ul class=\"summary\">\n",
                     h(s.plan.builds[s.plan.reference].label).c_str());
        for (const Changed &c : s.changes)
            std::fprintf(to, "<li><a href=\"#p-%s\">%s</a></li>\n", s.plan.programs[c.program]->name,
                         change_text(s, c, h).c_str());
        std::fprintf(to, "</ul>\n");
    }
    for (const CutShort &c : s.cut_short)
        std::fprintf(to, "<p class=\"fail\">%s.</p>\n", cut_short_text(c, code).c_str());
    for (const Mismatch &m : s.mismatches)
        std::fprintf(to, "<p>The stored check <code>%s</code> differs: %s.</p>\n", h(m.file).c_str(),
                     h(mismatch_text(m)).c_str());
    if (const size_t n = undecided(s); n > 0)
        std::fprintf(to, "<p>%zu comparison%s undecided: more runs may decide %s (<code>--repeat auto</code>).</p>\n",
                     n, n == 1 ? "" : "s", n == 1 ? "it" : "them");
}

void matrix(std::FILE *to, const Check &s)
{
    std::fprintf(to, "<h2>Verdicts</h2>\n<div class=\"wide\"><table class=\"matrix\"><caption class=\"n\">each "
                     "program in each build%s</caption>\n<tr><th>program</th>",
                 s.several() ? ", its wall time and peak memory against the reference" : "");
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        std::fprintf(to, "<th>%s%s%s</th>", h(s.plan.builds[b].label).c_str(),
                     s.several() && b == s.plan.reference ? " (reference)" : "",
                     across_calls(s, b) ? " <small>(across calls)</small>" : s.plan.builds[b].stored ? " <small>(stored)</small>" : "");
    std::fprintf(to, "</tr>\n");
    for (size_t p = 0; p < s.plan.programs.size(); ++p) {
        const std::string name = s.plan.programs[p]->name;
        std::fprintf(to, "<tr><th><a href=\"#p-%s\">%s</a></th>", name.c_str(), h(name).c_str());
        for (size_t b = 0; b < s.plan.builds.size(); ++b) {
            const Cell &c = s.cell(p, b);
            std::string more = c.incomparable ? "<br><small>not comparable: another contract</small>" : "";
            for (Metric m : {Metric::wall_time, Metric::peak_rss_kib})
                if (const auto &cmp = c.compared[static_cast<size_t>(m)])
                    more += std::string("<br><small>") + (m == Metric::wall_time ? "wall" : "memory") +
                            "</small> " + difference(*cmp, m);
            std::fprintf(to, "%s", verdict_cell(c, more, failed(c) ? failure_id(s, p, b) : "").c_str());
        }
        std::fprintf(to, "</tr>\n");
    }
    std::fprintf(to, "</table></div>\n");
}

void failures(std::FILE *to, const Check &s)
{
    const auto failed_cells = s.failures();
    if (!failed_cells.empty())
        std::fprintf(to, "<h2>Failures</h2>\n");
    for (auto [p, b] : failed_cells) {
        const Verdict &v = s.cell(p, b).verdict;
        std::fprintf(to, "<details open id=\"%s\"><summary><strong>%s</strong>: %s</summary>",
                     failure_id(s, p, b).c_str(), h(s.name(p, b)).c_str(), h(v.text).c_str());
        if (!v.details.empty()) {
            std::fprintf(to, "<ul>");
            for (const std::string &d : v.details)
                std::fprintf(to, "<li><code>%s</code></li>", h(d).c_str());
            std::fprintf(to, "</ul>");
        }
        std::fprintf(to, "</details>\n");
    }
}

// How the check was made: when, where, with what, and what the figures and
// marks mean.
void about(std::FILE *to, const Check &s)
{
    const std::string when = started_text(s, "%Y-%m-%d %H:%M:%S %z");
    std::fprintf(to, "<h2>The check</h2>\n<dl><dt>when</dt><dd>%s</dd><dt>host</dt><dd>%s</dd><dt>command</dt>"
                     "<dd><code>%s</code></dd><dt>programs</dt><dd>%zu, each run %zu time%s, time limit %s</dd>",
                 when.c_str(), h(s.machine.name).c_str(), h(command_line(s)).c_str(), s.plan.programs.size(), s.planned_runs(),
                 s.planned_runs() == 1 ? "" : "s", limit_text(s.plan.limit).c_str());
    if (std::string rounds = rounds_text(s); !rounds.empty())
        std::fprintf(to, "<dt>rounds</dt><dd>%s</dd>", h(rounds).c_str());
    if (!s.runner.empty())
        std::fprintf(to, "<dt>runner</dt><dd><code>%s</code></dd>", h(s.runner).c_str());
    // With several builds, every figure and mark the page shows, in words.
    if (s.several())
        for (const Legend &l : legend(s))
            std::fprintf(to, "<dt>%s</dt><dd>%s</dd>", h(l.term).c_str(), h(l.words).c_str());
    else
        std::fprintf(to, "<dt>figures</dt><dd>%s of the runs</dd>", h(estimators_text()).c_str());
    std::fprintf(to, "</dl>\n<div class=\"wide\"><table><caption class=\"n\">builds</caption>\n"
                     "<tr><th>build</th><th>folder</th></tr>\n");
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        std::fprintf(to, "<tr><th>%s%s</th><td><code>%s</code></td></tr>\n", h(s.plan.builds[b].label).c_str(),
                     s.several() && b == s.plan.reference ? " (reference)" : "", h(s.plan.builds[b].dir).c_str());
    std::fprintf(to, "</table></div>\n");
}

} // namespace

void write_html(std::FILE *to, const Check &s)
{
    std::fprintf(to,
                 "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                 "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                 "'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                 "<meta name=\"color-scheme\" content=\"light dark\">\n<title>suite: %s</title>\n<style>\n%s</style>\n"
                 "</head>\n<body>\n",
                 h(counts(s)).c_str(), style);
    std::fprintf(to, "<h1>suite: %s</h1>\n", h(counts(s)).c_str());
    if (std::string why = stopped_because(s); !why.empty())
        std::fprintf(to, "<p class=\"fail\">%s</p>\n", h(why).c_str());
    summary(to, s);
    matrix(to, s);
    failures(to, s);
    about(to, s);
    std::fprintf(to, "<h2>Programs</h2>\n");
    for (size_t p = 0; p < s.plan.programs.size(); ++p) {
        std::fprintf(to, "<section id=\"p-%s\"><h3>%s</h3>\n", s.plan.programs[p]->name,
                     h(s.plan.programs[p]->name).c_str());
        chart(to, s, p, Metric::wall_time);
        chart(to, s, p, Metric::peak_rss_kib);
        std::fprintf(to, "</section>\n");
    }
    std::fprintf(to, "</body>\n</html>\n");
}
