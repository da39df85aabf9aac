// The matrix as a GitHub-flavoured Markdown table, for a CI job's summary or
// a pull request: a row per program, a column per build, each cell its
// verdict, estimated wall time and peak memory with their ratios to the
// reference, marks and intervals; then each failure's details.  Every text that comes
// from outside goes out escaped, so that it shows as text.
#include <cctype>

#include "escape.h"
#include "model.h"
#include "words.h"

namespace {

std::string cell_text(const Check &s, const Cell &c, size_t build)
{
    if (c.incomparable)
        return "not comparable: another contract";
    if (!passed(c))
        return "**" + markdown_text(short_verdict(c)) + "**";
    std::string t = "passed";
    if (!c.estimate)
        return t;
    for (Metric m : s.plan.compared()) {
        if (!metric_info(m).headline || !c.estimate->has(m))
            continue;
        t.append(", ").append(figure_text((*c.estimate)[m], m));
        if (const std::string marked = count_mark(c, m); !marked.empty())
            t.append(" ").append(markdown_text(marked));
        const auto &compared = c.compared[static_cast<size_t>(m)];
        if (build != s.plan.reference && compared)
            t.append(" ").append(markdown_text(comparison_text(*compared, m)));
    }
    return t;
}

// Every cell that failed and every real difference, first.
void summary(std::FILE *to, const Report &r)
{
    if (r.findings.empty())
        return;
    const Check &s = r.check;
    std::fprintf(to, "**What failed or differs:**\n\n");
    for (const Finding &one : r.findings) {
        const Cell &c = s.cell(one.program, one.build);
        const std::string what =
            one.metric ? std::string(metric_info(*one.metric).words) + " " +
                             comparison_text(*c.compared[static_cast<size_t>(*one.metric)], *one.metric)
                       : c.verdict.text;
        std::fprintf(to, "- %s: %s\n", markdown_text(s.name(one.program, one.build)).c_str(),
                     markdown_text(what).c_str());
    }
    std::fprintf(to, "\n");
}

// The cells suite could not measure, and why: nobody's failures.
void not_measured(std::FILE *to, const Check &s)
{
    const auto cells = s.cells_where(unmeasured);
    if (!cells.empty())
        std::fprintf(to, "\n#### Not measured\n\n");
    for (auto [p, b] : cells)
        std::fprintf(to, "- %s: %s\n", markdown_text(s.name(p, b)).c_str(),
                     markdown_text(s.cell(p, b).verdict.text).c_str());
}

} // namespace

void write_markdown(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    const size_t programs = s.plan.programs.size();
    const size_t builds = s.plan.builds.size();
    std::fprintf(to, "### suite: %s\n\n", markdown_text(last_line(r)).c_str());
    if (std::string why = stopped_because(s); !why.empty())
        std::fprintf(to, "**%s**\n\n", markdown_text(why).c_str());
    summary(to, r);
    std::fprintf(to, "%zu program%s in %zu build%s, %zu run%s each, time limit %s each", programs,
                 programs == 1 ? "" : "s", builds, builds == 1 ? "" : "s", s.planned_runs(),
                 s.planned_runs() == 1 ? "" : "s", limit_text(s.plan.limit).c_str());
    if (std::string rounds = rounds_text(s); !rounds.empty())
        std::fprintf(to, " (%s)", markdown_text(rounds).c_str());
    if (!s.runner.empty())
        std::fprintf(to, ", under the runner %s", markdown_text(s.runner).c_str());
    std::fprintf(to, "; figures: %s.\n\n| build | folder |\n| --- | --- |\n",
                 markdown_text(estimators_text(s)).c_str());
    for (size_t b = 0; b < builds; ++b)
        std::fprintf(to, "| %s%s%s | %s%s |\n", markdown_text(s.plan.builds[b].label).c_str(),
                     b == s.plan.reference && s.several() ? " (reference)" : "",
                     s.across_calls(b) ? " (compared across calls)" : "", s.plan.builds[b].stored ? "stored in " : "",
                     markdown_text(s.plan.builds[b].dir).c_str());
    for (const auto &notes : {stored_notes(s, text_quoted), noise_notes(s, text_quoted)})
        for (const std::string &note : notes)
            std::fprintf(to, "\n**%s**\n", markdown_text(note).c_str());
    if (!s.mismatches.empty())
        std::fprintf(to, "\n**What the stored checks say that differs from this one:**\n\n");
    for (const Mismatch &m : s.mismatches)
        std::fprintf(to, "- %s: %s\n", markdown_text(m.file).c_str(), markdown_text(mismatch_text(m)).c_str());

    std::fprintf(to, "\n| program |");
    for (const Build &b : s.plan.builds)
        std::fprintf(to, " %s |", markdown_text(b.label).c_str());
    std::fprintf(to, "\n| --- |");
    for (size_t b = 0; b < builds; ++b)
        std::fprintf(to, " --- |");
    std::fprintf(to, "\n");
    for (size_t p = 0; p < programs; ++p) {
        std::fprintf(to, "| %s |", markdown_text(s.plan.programs[p]->name).c_str());
        for (size_t b = 0; b < builds; ++b)
            std::fprintf(to, " %s |", cell_text(s, s.cell(p, b), b).c_str());
        std::fprintf(to, "\n");
    }
    if (s.several()) {
        std::fprintf(to, "\n");
        for (const Legend &l : r.legend)
            std::fprintf(to, "- %s: %s\n", markdown_text(l.term).c_str(), markdown_text(l.words).c_str());
    }

    const auto failed_cells = s.failures();
    if (!failed_cells.empty())
        std::fprintf(to, "\n#### Failures\n");
    for (auto [p, b] : failed_cells) {
        const Verdict &v = s.cell(p, b).verdict;
        std::fprintf(to, "\n**%s**: %s\n", markdown_text(s.name(p, b)).c_str(), markdown_text(v.text).c_str());
        if (!v.details.empty())
            std::fprintf(to, "\n");
        for (const std::string &d : v.details)
            std::fprintf(to, "- %s\n", markdown_text(d).c_str());
    }
    if (!s.changes.empty()) {
        std::string heading = changes_heading(s, markdown_text);
        heading[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(heading[0])));
        std::fprintf(to, "\n#### %s\n\n", heading.c_str());
    }
    for (const Changed &c : s.changes)
        std::fprintf(to, "- %s\n", change_text(s, c, markdown_text).c_str());
    not_measured(to, s);
    if (!r.not_compared.empty())
        std::fprintf(to, "\n#### Not compared\n\n");
    for (const NotCompared &n : r.not_compared)
        std::fprintf(to, "- %s\n", not_compared_text(s, n, markdown_text).c_str());
}
