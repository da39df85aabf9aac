// The text report.  One build: a line per program, in the programs' order,
// with its figures in aligned columns and its verdict last, then the counts.
// Several builds: which are stored and compared across calls, and what a
// stored check says that differs; a table per metric holding each cell's
// estimate and, beside the reference, the ratio to it, its mark and its
// interval, or how the cell failed, laid out to fit the width; then each
// failure's details, the changes against the reference, and the counts.
#include <algorithm>
#include <cstring>

#include "escape.h"
#include "report.h"

namespace {

// Columns a string takes on a terminal: one for each UTF-8 character.
size_t columns(const std::string &s)
{
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

std::string pad(const std::string &s, size_t width, bool right = false)
{
    std::string fill(width - std::min(width, columns(s)), ' ');
    return right ? fill + s : s + fill;
}

int name_width()
{
    int w = static_cast<int>(std::strlen("program"));
    for (const Contract &c : contracts())
        w = std::max(w, static_cast<int>(std::strlen(c.name)));
    return w;
}

// A figure in a column of nine.
std::string column(const std::string &figure)
{
    return pad(figure, 9, true);
}

// Half the interquartile range over the median: where the middle half of
// the runs lies, about the median.
std::string spread(const Cell &c, Metric m)
{
    return spread_text(c.spread[static_cast<size_t>(m)]);
}

// Under which runner the programs ran, when they did.
void runner_line(std::FILE *to, const Check &s)
{
    if (!s.runner.empty())
        std::fprintf(to, "under the runner %s\n", text_quoted(s.runner).c_str());
}

// A paragraph broken between words to fit the width, each line after the
// first indented; a word wider than the width stays whole.
void wrapped(std::FILE *to, const std::string &text, size_t width)
{
    std::string line;
    bool fresh = true; // no word on the line yet
    for (size_t at = 0; at <= text.size();) {
        const size_t next = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, next - at);
        at = next + 1;
        if (!fresh && columns(line) + 1 + columns(word) > width) {
            std::fprintf(to, "%s\n", line.c_str());
            line = "  ";
            fresh = true;
        }
        line += (fresh ? "" : " ") + word;
        fresh = false;
    }
    std::fprintf(to, "%s\n", line.c_str());
}

// One build ---------------------------------------------------------------

bool repeated(const Check &s)
{
    return s.plan.repeat > 1 || s.plan.until_decided;
}

// Where the verdict starts: the name and the figures, each column two
// spaces from the last.
int verdict_column(const Check &s)
{
    return 2 + name_width() + 3 * (2 + 9) + (repeated(s) ? 2 + 6 : 0) + 2;
}

std::string runs_text(const Check &s)
{
    if (s.plan.until_decided)
        return ", in rounds until decided (at most " + std::to_string(s.plan.repeat) + ")";
    return repeated(s) ? ", " + std::to_string(s.plan.repeat) + " runs each" : "";
}

void begin_one(std::FILE *to, const Check &s)
{
    const size_t n = s.plan.programs.size();
    std::fprintf(to, "checking %zu program%s in %s%s, time limit %s each\n", n, n == 1 ? "" : "s",
                 text_quoted(s.plan.builds[0].dir).c_str(), runs_text(s).c_str(), limit_text(s.plan.limit).c_str());
    runner_line(to, s);
    if (repeated(s))
        std::fprintf(to, "  %-*s  %9s  %6s  %9s  %9s  %s\n", name_width(), "program", "wall", "spread", "cpu", "peak",
                     "verdict");
    else
        std::fprintf(to, "  %-*s  %9s  %9s  %9s  %s\n", name_width(), "program", "wall", "cpu", "peak", "verdict");
}

void row_one(std::FILE *to, const Check &s, size_t program)
{
    const Cell &c = s.cell(program, 0);
    std::string line = "  " + pad(s.plan.programs[program]->name, static_cast<size_t>(name_width()));
    // The CPU column is what the program cost the processor: user and
    // system time, where exec_time is user time alone.
    const std::optional<Figures> &f = c.estimate;
    line += "  " + column(f ? figure_text(*f, Metric::wall_time) : "");
    if (repeated(s))
        line += "  " + pad(f ? spread(c, Metric::wall_time) : "", 6, true);
    line += "  " + column(f ? time_text(f->user + f->sys) : "");
    line += "  " + column(f ? figure_text(*f, Metric::peak_rss_kib) : "");
    std::fprintf(to, "%s  %s\n", line.c_str(), c.verdict.text.c_str());
    for (const std::string &d : c.verdict.details)
        std::fprintf(to, "%*s%s\n", verdict_column(s) + 2, "", d.c_str());
    std::fflush(to);
}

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

Layout layout(const Check &s)
{
    size_t wide = 2 + static_cast<size_t>(name_width());
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        wide += 2 + label_width(s, b);
    if (wide <= s.width)
        return Layout::columns;
    if (2 + static_cast<size_t>(name_width()) + 2 + widest_label(s) + 2 + cell_width <= s.width)
        return Layout::rows;
    return Layout::blocks;
}

std::string estimated(const Check &s, Metric m)
{
    std::string t = metric_words(m);
    // Until decided, how many runs is known only at the end.
    if (s.plan.until_decided)
        t += std::string(", ") + estimator_words(m) + " of the runs";
    else if (repeated(s))
        t += std::string(", ") + estimator_words(m) + " of " + std::to_string(s.planned_runs()) + " runs";
    return t;
}

std::string metric_title(const Check &s, Metric m)
{
    return estimated(s, m) + ", and ratio to " + text_escaped(s.plan.builds[s.plan.reference].label);
}

std::string trimmed(std::string line)
{
    while (line.ends_with(' '))
        line.pop_back();
    return line;
}

std::string program_column(const Check &s, size_t program)
{
    return "  " + pad(s.plan.programs[program]->name, static_cast<size_t>(name_width()));
}

std::string table_header(const Check &s)
{
    std::string line = "  " + pad("program", static_cast<size_t>(name_width()));
    if (layout(s) == Layout::rows)
        return line + "  build";
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        line += "  " + pad(text_escaped(s.plan.builds[b].label), label_width(s, b));
    return trimmed(line);
}

std::string cell_text(const Check &s, const Cell &c, size_t build, Metric m)
{
    if (c.incomparable)
        return "not comparable: another contract";
    if (!passed(c))
        return short_verdict(c);
    std::string t = c.estimate ? column(figure_text(*c.estimate, m)) : "";
    if (repeated(s))
        t.append(" ").append(pad(spread(c, m), 4, true));
    const auto &compared = c.compared[static_cast<size_t>(m)];
    if (build != s.plan.reference && compared)
        t.append(" ")
            .append(pad(ratio_text(*compared), 5, true))
            .append(" ")
            .append(pad(mark(*compared, m), 8))
            .append(" ")
            .append(interval_text(*compared));
    return t;
}

// A program's lines of a metric's table, in the columns or the rows layout.
void program_lines(std::FILE *to, const Check &s, size_t program, Metric m)
{
    if (layout(s) == Layout::rows) {
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            std::fprintf(to, "%s\n",
                         trimmed((b == 0 ? program_column(s, program) : std::string(2 + name_width(), ' ')) + "  " +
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

void table_top(std::FILE *to, const Check &s, Metric m)
{
    std::fprintf(to, "%s\n%s\n", metric_title(s, m).c_str(), table_header(s).c_str());
}

// Each build's figures for every metric, and its ratios to the reference.
void blocks(std::FILE *to, const Check &s)
{
    const std::string reference = text_escaped(s.plan.builds[s.plan.reference].label);
    for (size_t b = 0; b < s.plan.builds.size(); ++b) {
        std::fprintf(to, "%s%s\n", text_escaped(s.plan.builds[b].label).c_str(),
                     b == s.plan.reference ? " (reference)" : (", and ratio to " + reference).c_str());
        for (Metric m : metrics) {
            std::fprintf(to, "  %s\n", estimated(s, m).c_str());
            for (size_t p = 0; p < s.plan.programs.size(); ++p)
                std::fprintf(to, "%s\n", trimmed("  " + program_column(s, p) + "  " + cell_text(s, s.cell(p, b), b, m)).c_str());
        }
    }
}

// Which builds are compared across calls, and what each stored check says
// that differs from this one.
void across(std::FILE *to, const Check &s)
{
    std::string across;
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        if (across_calls(s, b))
            across += (across.empty() ? "" : ", ") + text_escaped(s.plan.builds[b].label);
    if (!across.empty())
        wrapped(to,
                "compared across calls: " + across + " with " +
                    text_escaped(s.plan.builds[s.plan.reference].label) +
                    "; no interleaving held the machine alike between the calls",
                s.width);
    for (const CutShort &c : s.cut_short)
        wrapped(to, cut_short_text(c, text_quoted), s.width);
    for (size_t i = 0; i < s.mismatches.size();) {
        const std::string &file = s.mismatches[i].file;
        std::string line = "the stored check " + text_quoted(file) + " differs: ";
        for (bool first = true; i < s.mismatches.size() && s.mismatches[i].file == file; ++i, first = false)
            line += (first ? "" : "; ") + mismatch_text(s.mismatches[i]);
        wrapped(to, line, s.width);
    }
}

void begin_several(std::FILE *to, const Check &s)
{
    const size_t n = s.plan.programs.size();
    wrapped(to,
            "checking " + std::to_string(n) + " program" + (n == 1 ? "" : "s") + " in " +
                std::to_string(s.plan.builds.size()) + " builds" + runs_text(s) + ", time limit " +
                limit_text(s.plan.limit) + " each",
            s.width);
    runner_line(to, s);
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        std::fprintf(to, "  %s  %s%s%s\n", pad(text_escaped(s.plan.builds[b].label), widest_label(s)).c_str(),
                     s.plan.builds[b].stored ? "stored in " : "", text_quoted(s.plan.builds[b].dir).c_str(),
                     b == s.plan.reference ? "  (reference)" : "");
    across(to, s);
    if (layout(s) != Layout::blocks)
        table_top(to, s, Metric::wall_time);
}

// The wall time table is written as its rows are ready; in blocks, each
// build's are written at the end.
void row_several(std::FILE *to, const Check &s, size_t program)
{
    if (layout(s) == Layout::blocks)
        return;
    program_lines(to, s, program, Metric::wall_time);
    std::fflush(to);
}

// The legend's clauses, the figures' on one paragraph and the marks' on
// another.
void legend_lines(std::FILE *to, const Check &s)
{
    std::string figures;
    std::string marks;
    for (const Legend &l : legend(s))
        (l.figure ? figures : marks) += ((l.figure ? figures : marks).empty() ? "" : "; ") + l.term + ": " + l.words;
    wrapped(to, figures, s.width);
    wrapped(to, marks, s.width);
}

void end_several(std::FILE *to, const Check &s)
{
    // Every metric that is compared is shown, each in a table of its own.
    if (layout(s) == Layout::blocks) {
        blocks(to, s);
    } else {
        for (Metric m : {Metric::exec_time, Metric::peak_rss_kib}) {
            table_top(to, s, m);
            for (size_t p = 0; p < s.plan.programs.size(); ++p)
                program_lines(to, s, p, m);
        }
    }
    legend_lines(to, s);
    const auto failed_cells = s.failures();
    if (!failed_cells.empty())
        std::fprintf(to, "failures\n");
    for (auto [p, b] : failed_cells) {
        const Verdict &v = s.cell(p, b).verdict;
        std::fprintf(to, "  %s: %s\n", text_escaped(s.name(p, b)).c_str(), v.text.c_str());
        for (const std::string &d : v.details)
            std::fprintf(to, "      %s\n", d.c_str());
    }
    if (!s.changes.empty())
        std::fprintf(to, "%s\n", changes_heading(s, text_escaped).c_str());
    for (const Changed &c : s.changes)
        std::fprintf(to, "  %s\n", change_text(s, c, text_escaped).c_str());
}

// The last lines before the counts: every cell that failed and every real
// difference, so that the end of the report says what differs.
void summary(std::FILE *to, const Check &s)
{
    const std::vector<Finding> f = findings(s);
    if (f.empty())
        return;
    std::fprintf(to, "what failed or differs\n");
    for (const Finding &one : f) {
        const Cell &c = s.cell(one.program, one.build);
        std::string line = "  ";
        line.append(text_escaped(s.name(one.program, one.build))).append(": ");
        if (one.metric)
            line.append(metric_words(*one.metric))
                .append(" ")
                .append(comparison_text(*c.compared[static_cast<size_t>(*one.metric)], *one.metric));
        else
            line.append(c.verdict.text);
        wrapped(to, line, s.width);
    }
}

// Either ------------------------------------------------------------------

void begin(std::FILE *to, const Check &s)
{
    s.several() ? begin_several(to, s) : begin_one(to, s);
}

void row(std::FILE *to, const Check &s, size_t program)
{
    s.several() ? row_several(to, s, program) : row_one(to, s, program);
}

void end(std::FILE *to, const Check &s)
{
    if (s.several())
        end_several(to, s);
    else if (repeated(s))
        wrapped(to, "figures of " + std::to_string(s.planned_runs()) + " runs: " + estimators_text() +
                        "; spread: half the interquartile range of the wall times, over their median (>99%: more)",
                s.width);
    if (s.several())
        summary(to, s);
    if (std::string rounds = rounds_text(s); !rounds.empty())
        std::fprintf(to, "ran %s\n", rounds.c_str());
    std::fprintf(to, "%s\n", counts(s).c_str());
    if (std::string why = stopped_because(s); !why.empty())
        std::fprintf(to, "%s\n", why.c_str());
}

} // namespace

const Stream text_report = {begin, row, end};
