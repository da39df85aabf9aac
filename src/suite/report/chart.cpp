// The page's charts: for each program and headline metric, every run of
// each build as a dot on one axis, the estimate a bar, and the same numbers
// in a table beneath, for everyone and for print.
#include <algorithm>
#include <cmath>

#include "page.h"
#include "words.h"

namespace {

// Figures as the page shows them, in a unit chosen for the largest.
struct Shown {
    const char *name;
    double per; // of the metric's own unit in this one
};

Shown unit_for(Metric m, double largest)
{
    switch (metric_info(m).unit) {
    case Unit::memory:
        return largest >= 1024.0 * 1024 ? Shown{"GiB", 1024.0 * 1024} : largest >= 1024 ? Shown{"MiB", 1024} : Shown{"KiB", 1};
    case Unit::count:
        return largest >= 1e9 ? Shown{"billions", 1e9} : largest >= 1e6 ? Shown{"millions", 1e6} : Shown{"", 1};
    case Unit::bytes: return largest >= 1e6 ? Shown{"MB", 1e6} : largest >= 1e3 ? Shown{"kB", 1e3} : Shown{"B", 1};
    case Unit::time: break;
    }
    // As every report writes a time: ms below 10 s.
    return largest >= 10 ? Shown{"s", 1} : Shown{"ms", 1e-3};
}

// A figure as every report writes it, kept on one line.
std::string figure_of(double v, Metric m)
{
    std::string t = figure_text(v, m);
    if (const size_t space = t.find(' '); space != std::string::npos)
        t.replace(space, 1, "\xc2\xa0");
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
void svg_chart(std::FILE *to, const Check &s, size_t program, Metric m, const Shown &u)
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
    const std::string id = "c-" + name + "-" + metric_info(m).brief;

    std::fprintf(to,
                 "<figure><svg viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" height=\"%.0f\" role=\"img\" "
                 "aria-labelledby=\"%s\"><title id=\"%s\">%s: %s of each run, per build, the estimate marked; the "
                 "numbers are in the table below</title>\n",
                 width, height, width, height, id.c_str(), id.c_str(), page_text(name).c_str(), metric_info(m).words);
    const double bottom = 12 + row * static_cast<double>(builds);
    for (double t : ticks(sc)) {
        const double x = sc.at(t);
        char label[32];
        std::snprintf(label, sizeof label, "%g", t);
        std::fprintf(to, "<line class=\"grid\" x1=\"%.1f\" y1=\"8\" x2=\"%.1f\" y2=\"%.0f\"/>"
                         "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%s</text>\n",
                     x, x, bottom, x, bottom + 14, label);
    }
    std::string axis = std::string(u.name) + (sc.log ? std::string(*u.name != '\0' ? ", " : "") + "logarithmic" : "");
    std::fprintf(to, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">%s%s</text>\n", (left + width - 24) / 2,
                 bottom + 32, metric_info(m).words, axis.empty() ? "" : (" (" + axis + ")").c_str());
    for (size_t b = 0; b < builds; ++b) {
        const Cell &c = s.cell(program, b);
        const double y = 12 + row * (static_cast<double>(b) + 0.5);
        const bool reference = s.several() && s.plan.is_reference(b);
        std::fprintf(to, "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\"%s>%s</text>\n", left - 10, y + 4,
                     reference ? " class=\"ref\"" : "", page_text(short_label(s.plan.builds[b].label)).c_str());
        // Each run a dot drawn as a round-capped stroke of no length, which
        // keeps a page of many runs small; a failed run a square.
        std::string good;
        std::string bad;
        for (const Sample &r : c.runs) {
            if (!r.figures || !r.figures->has(m))
                continue;
            // A little spread up and down, so that equal runs stay apart.
            const double dy = static_cast<double>(r.run % 5) * 2.5 - 5;
            char dot[48];
            std::snprintf(dot, sizeof dot, "M%.1f %.1fh0", x_of((*r.figures)[m]), y + dy);
            (r.fault == Fault::none ? good : bad) += dot;
        }
        std::fprintf(to, "<g>");
        if (!good.empty())
            std::fprintf(to, "<path class=\"dot\" d=\"%s\"/>", good.c_str());
        if (!bad.empty())
            std::fprintf(to, "<path class=\"bad\" d=\"%s\"/>", bad.c_str());
        if (c.estimate && c.estimate->has(m)) {
            const double x = x_of((*c.estimate)[m]);
            std::fprintf(to, "<line class=\"median\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", x, y - 10, x,
                         y + 10);
        }
        std::fprintf(to, "</g>\n");
    }
    std::fprintf(to, "</svg><figcaption>%s of %s: each run a dot (a square where the run failed), the %s a "
                     "bar.</figcaption></figure>\n",
                 metric_info(m).words, page_text(name).c_str(), estimator_words(metric_info(m).estimator));
}

// The same numbers as a table, for everyone and for print.
void chart_table(std::FILE *to, const Check &s, size_t program, Metric m)
{
    const size_t builds = s.plan.builds.size();
    const std::string name = s.plan.programs[program]->name;
    // The minimum is the lowest run: shown once.
    const bool lowest = metric_info(m).estimator != Estimator::minimum;
    std::fprintf(to, "<div class=\"wide\"><table><caption class=\"n\">%s of %s</caption>\n<tr><th>build</th>"
                     "<th>verdict</th><th>runs</th><th>%s</th>%s<th>highest</th>",
                 metric_info(m).words, page_text(name).c_str(), estimator_words(metric_info(m).estimator),
                 lowest ? "<th>lowest</th>" : "");
    if (s.several())
        std::fprintf(to, "<th>ratio to %s, and its interval</th><th>difference</th>",
                     reference_words(s, page_text).c_str());
    std::fprintf(to, "</tr>\n");
    for (size_t b = 0; b < builds; ++b) {
        const Cell &c = s.cell(program, b);
        std::vector<double> v = samples(c, m);
        std::fprintf(to, "<tr><th>%s</th>%s<td class=\"n\">%zu</td>", page_text(s.plan.builds[b].label).c_str(),
                     verdict_cell(c).c_str(), c.runs.size());
        if (c.estimate && c.estimate->has(m) && !v.empty())
            std::fprintf(to, "<td class=\"n\">%s</td>%s<td class=\"n\">%s</td>",
                         figure_of((*c.estimate)[m], m).c_str(),
                         lowest ? ("<td class=\"n\">" + figure_of(*std::min_element(v.begin(), v.end()), m) + "</td>").c_str()
                                : "",
                         figure_of(*std::max_element(v.begin(), v.end()), m).c_str());
        else
            std::fprintf(to, "<td></td>%s<td></td>", lowest ? "<td></td>" : "");
        if (s.several()) {
            const auto &cmp = c.compared[static_cast<size_t>(m)];
            if (s.plan.is_reference(b)) {
                std::fprintf(to, "<td>reference</td><td></td>");
            } else if (cmp) {
                char p[32] = "";
                if (cmp->p)
                    std::snprintf(p, sizeof p, " (p = %.2g)", *cmp->p);
                std::fprintf(to, "<td class=\"n\">%s %s</td><td>%s%s</td>", page_text(ratio_text(*cmp)).c_str(),
                             page_text(too_few_runs(*cmp) ? "" : interval_text(*cmp)).c_str(), page_text(verdict_words(*cmp, m)).c_str(),
                             p);
            } else {
                std::fprintf(to, "<td></td><td>not compared</td>");
            }
        }
        std::fprintf(to, "</tr>\n");
    }
    std::fprintf(to, "</table></div>\n");
}

} // namespace

void chart(std::FILE *to, const Check &s, size_t program, Metric m)
{
    double largest = 0;
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        for (double v : samples(s.cell(program, b), m))
            largest = std::max(largest, v);
    const Shown u = unit_for(m, largest);
    svg_chart(to, s, program, m, u);
    chart_table(to, s, program, m);
}

