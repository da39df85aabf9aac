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
        if (!s.plan.is_reference(build) && compared)
            t.append(" ").append(markdown_text(comparison_text(*compared, m)));
    }
    return t;
}

// Every cell that failed, with its details, every change and every real
// difference, first, each once.
void summary(std::FILE *to, const Report &r)
{
    if (r.findings.empty())
        return;
    const Check &s = r.check;
    std::fprintf(to, "**What failed or differs:**\n\n");
    for (const Finding &one : r.findings) {
        const Cell &c = s.cell(one.program, one.build);
        std::fprintf(to, "- %s: %s\n", markdown_text(s.name(one.program, one.build)).c_str(),
                     finding_text(s, one, markdown_text).c_str());
        if (!one.metric && failed(c))
            for (const std::string &d : c.verdict.details)
                std::fprintf(to, "  - %s\n", markdown_text(d).c_str());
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

// The verdicts: a row per program and a column per build, or, where the
// builds outnumber the programs, a row per build, so that the table stays
// as narrow as it can; past rows_always_shown programs, the programs that
// failed or differ, and a count of the rest.
void matrix(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    const auto [programs, by_build] = verdict_grid(r);
    const size_t builds = s.plan.builds.size();
    std::fprintf(to, "\n| %s |", by_build ? "build" : "program");
    const size_t columns = by_build ? programs.size() : builds;
    for (size_t i = 0; i < columns; ++i)
        std::fprintf(to, " %s |", markdown_text(by_build ? s.plan.programs[programs[i]]->name : s.plan.builds[i].label).c_str());
    std::fprintf(to, "\n| --- |");
    for (size_t i = 0; i < columns; ++i)
        std::fprintf(to, " --- |");
    std::fprintf(to, "\n");
    const size_t rows = by_build ? builds : programs.size();
    for (size_t row = 0; row < rows; ++row) {
        std::fprintf(to, "| %s |", markdown_text(by_build ? s.plan.builds[row].label : s.plan.programs[programs[row]]->name).c_str());
        for (size_t col = 0; col < columns; ++col) {
            const size_t p = by_build ? programs[col] : programs[row];
            const size_t b = by_build ? row : col;
            std::fprintf(to, " %s |", cell_text(s, s.cell(p, b), b).c_str());
        }
        std::fprintf(to, "\n");
    }
    if (const size_t hidden = s.plan.programs.size() - programs.size(); hidden > 0)
        std::fprintf(to, "\n%zu more program%s passed in every build and differ in nothing: not shown.\n", hidden,
                     hidden == 1 ? "" : "s");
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
    std::fprintf(to, "; figures: %s.\n\n| build | folder | passed | failed |\n| --- | --- | --: | --- |\n",
                 markdown_text(estimators_text(s)).c_str());
    // Each build its line: its counts, and the programs that failed.
    for (size_t b = 0; b < builds; ++b) {
        const BuildCount &n = r.builds[b];
        std::string failing = std::to_string(n.failed);
        for (size_t i = 0; i < n.failing.size() && i < 10; ++i)
            failing += (i == 0 ? ": " : ", ") + markdown_text(s.plan.programs[n.failing[i]]->name);
        if (n.failing.size() > 10)
            failing += " and " + std::to_string(n.failing.size() - 10) + " more";
        std::fprintf(to, "| %s%s%s | %s%s%s | %zu | %s |\n", markdown_text(s.plan.builds[b].label).c_str(),
                     s.plan.is_reference(b) && s.several() ? " (reference)" : "",
                     s.across_calls(b) ? " (compared across calls)" : "", s.plan.builds[b].stored ? "stored in " : "",
                     markdown_text(s.plan.builds[b].dir).c_str(), target_words(s, b, markdown_text).c_str(), n.passed,
                     failing.c_str());
    }
    for (const auto &notes : {stored_notes(s, text_quoted), noise_notes(s, text_quoted)})
        for (const std::string &note : notes)
            std::fprintf(to, "\n**%s**\n", markdown_text(note).c_str());
    if (const std::string note = emulator_note(s); !note.empty())
        std::fprintf(to, "\n%s\n", markdown_text(note).c_str());
    if (!s.mismatches.empty())
        std::fprintf(to, "\n**What the stored checks say that differs from this one:**\n\n");
    for (const Mismatch &m : s.mismatches)
        std::fprintf(to, "- %s: %s\n", markdown_text(m.file).c_str(), markdown_text(mismatch_text(m)).c_str());
    matrix(to, r);
    if (s.several()) {
        std::fprintf(to, "\n");
        for (const Legend &l : r.legend)
            std::fprintf(to, "- %s: %s\n", markdown_text(l.term).c_str(), markdown_text(l.words).c_str());
    }
    not_measured(to, s);
    if (!r.not_compared.empty())
        std::fprintf(to, "\n#### Not compared\n\n");
    for (const NotCompared &n : r.not_compared)
        std::fprintf(to, "- %s\n", not_compared_text(s, n, markdown_text).c_str());
}
