// The text report of several builds.  Which are stored and compared across
// calls, and what a stored check says that differs; a table per compared
// metric holding each cell's estimate and, beside the reference, the ratio
// to it, its mark and its interval, or how the cell failed, laid out to fit
// the width; then the legend, each failure's details, the changes against
// the reference, and every cell that failed and every real difference.
#include <algorithm>

#include "escape.h"
#include "text.h"
#include "words.h"

namespace {

// Several builds ----------------------------------------------------------
//
// Three layouts, the first whose lines fit the width taken for every table:
// a column per build; a row per build under each program; and one build's
// block after another, the narrowest.

constexpr size_t cell_width = 42; // figure, spread, ratio, mark and interval

size_t label_columns(const Check &s, size_t build)
{
    return columns(text_escaped(s.plan.builds[build].label));
}

size_t widest_label(const Check &s)
{
    size_t w = 0;
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        w = std::max(w, label_columns(s, b));
    return w;
}

size_t label_width(const Check &s, size_t build)
{
    return std::max(cell_width, label_columns(s, build));
}

enum class Layout { columns, rows, blocks };

Layout layout(const Check &s, size_t width)
{
    size_t wide = 2 + name_width(s);
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        wide += 2 + label_width(s, b);
    if (wide <= width)
        return Layout::columns;
    if (2 + name_width(s) + 2 + widest_label(s) + 2 + cell_width <= width)
        return Layout::rows;
    return Layout::blocks;
}

std::string estimated(const Check &s, Metric m)
{
    const MetricInfo &i = metric_info(m);
    std::string t = i.words;
    // Until decided, how many runs is known only at the end.
    if (i.source == Source::file)
        t += ", read from each program's file";
    else if (s.plan.until_decided)
        t += std::string(", ") + estimator_words(i.estimator) + " of the runs";
    else if (repeated(s))
        t += std::string(", ") + estimator_words(i.estimator) + " of " + std::to_string(s.planned_runs()) + " runs";
    return t;
}

std::string metric_title(const Check &s, Metric m)
{
    return estimated(s, m) + ", and ratio to " + reference_words(s, text_escaped);
}

std::string trimmed(std::string line)
{
    while (line.ends_with(' '))
        line.pop_back();
    return line;
}

std::string program_column(const Check &s, size_t program)
{
    return "  " + pad(text_escaped(s.plan.programs[program]->name), name_width(s));
}

std::string table_header(const Check &s, size_t width)
{
    std::string line = "  " + pad("program", name_width(s));
    if (layout(s, width) == Layout::rows)
        return line + "  build";
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        line += "  " + pad(text_escaped(s.plan.builds[b].label), label_width(s, b));
    return trimmed(line);
}

std::string cell_text(const Check &s, const Cell &c, size_t build, Metric m)
{
    if (c.incomparable)
        return "not comparable: another contract";
    // What is read of a program's file stands whether or not its run could
    // be measured.
    if (!passed(c) && !(unmeasured(c) && metric_info(m).source == Source::file))
        return short_verdict(c);
    // A cell without the figure: another call's, measured otherwise.
    std::string t = pad(c.estimate && c.estimate->has(m) ? figure_text((*c.estimate)[m], m) : "-", 9, true);
    if (metric_info(m).source == Source::counter)
        t.append(" ").append(pad(count_mark(c, m), 7));
    else if (repeated(s) && metric_info(m).noisy)
        t.append(" ").append(pad(spread_text(c.spread[static_cast<size_t>(m)]), 4, true));
    const auto &compared = c.compared[static_cast<size_t>(m)];
    if (!s.plan.is_reference(build) && compared)
        t.append(" ")
            .append(pad(ratio_text(*compared), 5, true))
            .append(" ")
            .append(pad(mark(*compared, m), 8))
            .append(" ")
            .append(interval_text(*compared));
    return t;
}

// A program's lines of a metric's table, in the columns or the rows layout.
void program_lines(std::FILE *to, const Check &s, size_t program, Metric m, size_t width)
{
    if (layout(s, width) == Layout::rows) {
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            std::fprintf(to, "%s\n",
                         trimmed((b == 0 ? program_column(s, program) : std::string(2 + name_width(s), ' ')) + "  " +
                                 pad(text_escaped(s.plan.builds[b].label), widest_label(s)) + "  " +
                                 cell_text(s, s.cell(program, b), b, m))
                             .c_str());
        return;
    }
    std::string line = program_column(s, program);
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        line += "  " + pad(cell_text(s, s.cell(program, b), b, m), label_width(s, b));
    std::fprintf(to, "%s\n", trimmed(line).c_str());
}

// Under a program whose counts differ from the reference's, the functions
// that differ most in each build.
void differing_lines(std::FILE *to, const Check &s, size_t program, size_t width)
{
    for (size_t b = 0; b < s.plan.builds.size(); ++b) {
        const Cell &c = s.cell(program, b);
        if (c.differing.empty())
            continue;
        std::string line = std::string(4 + name_width(s), ' ') + "most differing in " +
                           text_escaped(s.plan.builds[b].label) + ":";
        for (const FunctionCounts &f : c.differing)
            line.append(" ")
                .append(text_escaped(f.name))
                .append(" ")
                .append(count_text(f.count))
                .append(" against ")
                .append(count_text(f.reference_count))
                .append(&f == &c.differing.back() ? "" : ";");
        wrapped(to, line, width, 6 + name_width(s));
    }
}

void table_top(std::FILE *to, const Check &s, Metric m, size_t width)
{
    std::fprintf(to, "%s\n%s\n", metric_title(s, m).c_str(), table_header(s, width).c_str());
}

// Each build's figures for every metric, and its ratios to the reference.
void blocks(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    for (size_t b = 0; b < s.plan.builds.size(); ++b) {
        const std::string reference = text_escaped(s.plan.builds[s.plan.reference_of(b)].label);
        std::fprintf(to, "%s%s\n", text_escaped(s.plan.builds[b].label).c_str(),
                     s.plan.is_reference(b) ? " (reference)" : (", and ratio to " + reference).c_str());
        for (Metric m : s.plan.compared()) {
            std::fprintf(to, "  %s\n", estimated(s, m).c_str());
            for (size_t p = 0; p < s.plan.programs.size(); ++p)
                if (r.shown[p])
                    std::fprintf(to, "%s\n",
                                 trimmed("  " + program_column(s, p) + "  " + cell_text(s, s.cell(p, b), b, m)).c_str());
        }
    }
}

// Which builds are compared across calls, and what each stored check says
// that differs from this one.
void across(std::FILE *to, const Check &s, size_t width)
{
    std::string across;
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        if (s.across_calls(b))
            across += (across.empty() ? "" : ", ") + text_escaped(s.plan.builds[b].label);
    const std::vector<Metric> compared = s.plan.compared();
    const bool measured = std::any_of(compared.begin(), compared.end(), [](Metric m) { return metric_info(m).noisy; });
    if (!across.empty())
        wrapped(to,
                "compared across calls: " + across + " with " + reference_words(s, text_escaped) +
                    (measured ? "; no interleaving held the machine alike between the calls"
                              : "; these figures do not depend on the machine's load"),
                width);
    for (const std::string &note : stored_notes(s, text_quoted))
        wrapped(to, note, width);
    for (size_t i = 0; i < s.mismatches.size();) {
        const std::string &file = s.mismatches[i].file;
        std::string line = "the stored check " + text_quoted(file) + " differs: ";
        for (bool first = true; i < s.mismatches.size() && s.mismatches[i].file == file; ++i, first = false)
            line += (first ? "" : "; ") + mismatch_text(s.mismatches[i]);
        wrapped(to, line, width);
    }
}

} // namespace

void begin_tables(std::FILE *to, const Check &s, size_t width)
{
    const size_t n = s.plan.programs.size();
    wrapped(to,
            "checking " + std::to_string(n) + " program" + (n == 1 ? "" : "s") + " in " +
                std::to_string(s.plan.builds.size()) + " builds" + runs_text(s) + ", time limit " +
                limit_text(s.plan.limit) + " each",
            width);
    runner_line(to, s, width);
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        std::fprintf(to, "  %s  %s%s%s%s\n", pad(text_escaped(s.plan.builds[b].label), widest_label(s)).c_str(),
                     s.plan.builds[b].stored ? "stored in " : "", text_quoted(s.plan.builds[b].dir).c_str(),
                     s.plan.is_reference(b) ? "  (reference)" : "", target_words(s, b, text_escaped).c_str());
    if (const std::string note = emulator_note(s); !note.empty())
        wrapped(to, note, width);
    across(to, s, width);
    if (layout(s, width) != Layout::blocks && !s.plan.compared().empty())
        table_top(to, s, s.plan.compared().front(), width);
}

// The first metric's table is written as its rows are ready; in blocks,
// each build's are written at the end.
void row_tables(std::FILE *to, const Check &s, size_t program, size_t width)
{
    if (layout(s, width) == Layout::blocks || s.plan.compared().empty())
        return;
    program_lines(to, s, program, s.plan.compared().front(), width);
    if (metric_info(s.plan.compared().front()).functions)
        differing_lines(to, s, program, width);
    std::fflush(to);
}

namespace {

// The legend's clauses, the figures' on one paragraph and the marks' on
// another.
void legend_lines(std::FILE *to, const Report &r, size_t width)
{
    std::string figures;
    std::string marks;
    for (const Legend &l : r.legend)
        (l.figure ? figures : marks) += ((l.figure ? figures : marks).empty() ? "" : "; ") + l.term + ": " + l.words;
    wrapped(to, figures, width);
    wrapped(to, marks, width);
}

// Each build's own line: its counts, and the programs that failed.
void build_lines(std::FILE *to, const Report &r, size_t width)
{
    constexpr size_t named = 5;
    const Check &s = r.check;
    std::fprintf(to, "builds\n");
    for (size_t b = 0; b < s.plan.builds.size(); ++b) {
        const BuildCount &n = r.builds[b];
        std::string line = "  " + pad(text_escaped(s.plan.builds[b].label), widest_label(s)) + "  " +
                           (s.plan.builds[b].stored ? "stored: " : "") + std::to_string(n.passed) + " passed, " +
                           std::to_string(n.failed) + " failed";
        for (size_t i = 0; i < n.failing.size() && i < named; ++i)
            line.append(i == 0 ? " (" : ", ").append(text_escaped(s.plan.programs[n.failing[i]]->name));
        if (n.failing.size() > named)
            line.append(" and ").append(std::to_string(n.failing.size() - named)).append(" more");
        if (!n.failing.empty())
            line.append(")");
        for (auto [count, words] : {std::pair{n.failed_as_expected, "failed as expected"},
                                    std::pair{n.unmeasured, "not measured"}, std::pair{n.not_run, "not run"}})
            if (count > 0)
                line.append(", ").append(std::to_string(count)).append(" ").append(words);
        wrapped(to, line, width, 6 + widest_label(s));
    }
}

// The last lines before the counts: every cell that failed, with its
// details and how it changed against the reference; every other change;
// every real difference; so that the end of the report says what differs,
// each once.
void summary(std::FILE *to, const Report &r, size_t width)
{
    if (r.findings.empty())
        return;
    const Check &s = r.check;
    std::fprintf(to, "what failed or differs\n");
    for (const Finding &f : r.findings) {
        const Cell &c = s.cell(f.program, f.build);
        wrapped(to, "  " + text_escaped(s.name(f.program, f.build)) + ": " + finding_text(s, f, text_escaped), width);
        if (!f.metric && failed(c))
            for (const std::string &d : c.verdict.details)
                std::fprintf(to, "      %s\n", d.c_str());
    }
}

} // namespace

void end_tables(std::FILE *to, const Report &r, size_t width)
{
    const Check &s = r.check;
    // Every metric that is compared is shown, each in a table of its own.
    const std::vector<Metric> compared = s.plan.compared();
    if (layout(s, width) == Layout::blocks) {
        blocks(to, r);
    } else {
        for (size_t i = 1; i < compared.size(); ++i) {
            table_top(to, s, compared[i], width);
            for (size_t p = 0; p < s.plan.programs.size(); ++p) {
                if (!r.shown[p])
                    continue;
                program_lines(to, s, p, compared[i], width);
                if (metric_info(compared[i]).functions)
                    differing_lines(to, s, p, width);
            }
        }
    }
    legend_lines(to, r, width);
    for (const std::string &note : noise_notes(s, text_quoted))
        wrapped(to, note, width);
    for (const NotCompared &n : r.not_compared)
        wrapped(to, not_compared_text(s, n, text_escaped), width);
    hidden_rows(to, r, width);
    build_lines(to, r, width);
    const auto unmeasured_cells = s.cells_where(unmeasured);
    if (!unmeasured_cells.empty())
        std::fprintf(to, "not measured\n");
    for (auto [p, b] : unmeasured_cells)
        wrapped(to, "  " + text_escaped(s.name(p, b)) + ": " + s.cell(p, b).verdict.text, width, 6);
    summary(to, r, width);
}
