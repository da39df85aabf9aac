// The text report, on standard output as programs finish, fitted to the
// width of the terminal it goes to.  One build: a line per program, in the
// programs' order, with its figures in aligned columns and its verdict
// last, then the counts.  Several builds: tables (tables.cpp).
#include <algorithm>
#include <cstring>

#include "escape.h"
#include "formats.h"
#include "text.h"
#include "words.h"

size_t columns(const std::string &s)
{
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

std::string pad(const std::string &s, size_t width, bool right)
{
    std::string fill(width - std::min(width, columns(s)), ' ');
    return right ? fill + s : s + fill;
}

size_t name_width(const Check &s)
{
    // Asked for each row of a thousand: a name of plain ASCII, as most are,
    // is as wide as it is long, with nothing escaped.
    const auto plain = [](const std::string &name) {
        return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
    };
    size_t w = std::strlen("program");
    for (const Contract *c : s.plan.programs)
        w = std::max(w, plain(c->name) ? c->name.size() : columns(text_escaped(c->name)));
    return w;
}

void wrapped(std::FILE *to, const std::string &text, size_t width, size_t indent)
{
    std::string line;
    bool fresh = true; // no word on the line yet
    for (size_t at = 0; at <= text.size();) {
        const size_t next = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, next - at);
        at = next + 1;
        if (!fresh && columns(line) + 1 + columns(word) > width) {
            std::fprintf(to, "%s\n", line.c_str());
            line = std::string(indent, ' ');
            fresh = true;
        }
        line += (fresh ? "" : " ") + word;
        fresh = false;
    }
    std::fprintf(to, "%s\n", line.c_str());
}

void runner_line(std::FILE *to, const Check &s, size_t width)
{
    if (!s.runner.empty())
        std::fprintf(to, "under the runner %s\n", text_quoted(s.runner).c_str());
    if (!s.counting)
        return;
    // How each program was counted: from main, or whole where some build's
    // program has no main.
    std::string whole;
    size_t wholes = 0;
    for (size_t p = 0; p < s.plan.programs.size(); ++p)
        for (size_t b = 0; b < s.plan.builds.size(); ++b)
            if (!s.plan.builds[b].stored && s.cell(p, b).whole_process) {
                whole += std::string(whole.empty() ? "" : ", ") + s.plan.programs[p]->name;
                ++wholes;
                break;
            }
    // Each counter, and the builds it counted where there are several.
    std::vector<std::pair<CountConditions, std::string>> counters;
    for (const Build &b : s.plan.builds) {
        if (b.stored || !b.counted)
            continue;
        auto at = std::find_if(counters.begin(), counters.end(), [&b](const auto &c) { return c.first == *b.counted; });
        if (at == counters.end())
            counters.push_back({*b.counted, text_escaped(b.label)});
        else
            at->second += ", " + text_escaped(b.label);
    }
    std::string under;
    for (const auto &[c, labels] : counters)
        under += (under.empty() ? "" : "; ") + counter_words(c) + (counters.size() > 1 ? " (" + labels + ")" : "");
    if (under.empty())
        under = counter_words(*s.counting);
    wrapped(to,
            "counting instructions under " + under +
                (wholes == 0                         ? ", from main on"
                 : wholes == s.plan.programs.size() ? ", each program whole, for want of a main"
                                                     : ", from main on, and whole for want of a main in some build: " +
                                                           whole),
            width);
}


std::vector<Metric> alone_metrics(const Check &s)
{
    std::vector<Metric> v;
    for (Metric m : s.plan.compared())
        if (metric_info(m).alone)
            v.push_back(m);
    return v;
}

bool repeated(const Check &s)
{
    return s.plan.repeat > 1 || s.plan.until_decided;
}

std::string runs_text(const Check &s)
{
    if (s.plan.until_decided)
        return ", in rounds until decided (at most " + std::to_string(s.plan.repeat) + ")";
    return repeated(s) ? ", " + std::to_string(s.plan.repeat) + " runs each" : "";
}

namespace {

// One build: a column for each compared metric, nine wide or as its name,
// and beside the first, where runs are repeated, their spread, or for a
// count whether the runs differ, and whether it is the whole process's.
constexpr size_t figure_width = 9;

size_t beside_width(Metric m)
{
    return metric_info(m).noisy ? 6 : 7;
}

size_t column_width(Metric m)
{
    return std::max(figure_width, std::strlen(metric_info(m).brief));
}

bool beside_first(const Check &s)
{
    return repeated(s) || s.counting;
}

// Where the verdict starts: the name and the figures, each column two
// spaces from the last.
size_t verdict_column(const Check &s)
{
    const std::vector<Metric> compared = alone_metrics(s);
    size_t at = 2 + name_width(s) + (beside_first(s) && !compared.empty() ? 2 + beside_width(compared.front()) : 0) + 2;
    for (Metric m : compared)
        at += 2 + column_width(m);
    return at;
}

// What stands beside the first column: "±6%", or for a count "≠" where the
// runs differ and "(whole)" for the whole process.
std::string beside(const Cell &c, Metric m)
{
    if (!metric_info(m).noisy)
        return count_mark(c, m);
    return c.estimate ? spread_text(c.spread[static_cast<size_t>(m)]) : "";
}

// A cell's figure for a metric in its column: its estimate, and that of the
// metric it is shown with (the cpu column is user and system time).
std::string column_figure(const Cell &c, Metric m)
{
    if (!c.estimate || !c.estimate->has(m))
        return "";
    double v = (*c.estimate)[m];
    if (const std::optional<Metric> with = metric_info(m).shown_with; with && c.estimate->has(*with))
        v += (*c.estimate)[*with];
    return figure_text(v, m);
}

void begin_one(std::FILE *to, const Check &s, size_t width)
{
    const size_t n = s.plan.programs.size();
    std::fprintf(to, "checking %zu program%s in %s%s, time limit %s each\n", n, n == 1 ? "" : "s",
                 text_quoted(s.plan.builds[0].dir).c_str(), runs_text(s).c_str(), limit_text(s.plan.limit).c_str());
    runner_line(to, s, width);
    std::string header = "  " + pad("program", name_width(s));
    bool first = true;
    for (Metric m : alone_metrics(s)) {
        header += "  " + pad(metric_info(m).brief, column_width(m), true);
        if (first && beside_first(s))
            header += "  " + pad(metric_info(m).noisy ? "spread" : "", beside_width(m), true);
        first = false;
    }
    std::fprintf(to, "%s  verdict\n", header.c_str());
}

void row_one(std::FILE *to, const Check &s, size_t program)
{
    const Cell &c = s.cell(program, 0);
    std::string line = "  " + pad(text_escaped(s.plan.programs[program]->name), name_width(s));
    bool first = true;
    for (Metric m : alone_metrics(s)) {
        line += "  " + pad(column_figure(c, m), column_width(m), true);
        if (first && beside_first(s))
            line += "  " + pad(beside(c, m), beside_width(m), true);
        first = false;
    }
    std::fprintf(to, "%s  %s\n", line.c_str(), c.verdict.text.c_str());
    for (const std::string &d : c.verdict.details)
        std::fprintf(to, "%*s%s\n", static_cast<int>(verdict_column(s) + 2), "", d.c_str());
    std::fflush(to);
}

class TextReport final : public Streamed {
public:
    explicit TextReport(const Shown &shown) : width_(shown.width), every_row_(shown.every_row) {}

    void begin(std::FILE *to, const Check &s) override
    {
        s.several() ? begin_tables(to, s, width_) : begin_one(to, s, width_);
    }

    void row(std::FILE *to, const Check &s, size_t program) override
    {
        if (!row_shown(s, program, every_row_))
            return;
        s.several() ? row_tables(to, s, program, width_) : row_one(to, s, program);
    }

    void end(std::FILE *to, const Report &r) override
    {
        const Check &s = r.check;
        if (s.several())
            end_tables(to, r, width_);
        else if (s.counting)
            counted_footer(to, s);
        else if (repeated(s))
            wrapped(to,
                    "figures of " + std::to_string(s.planned_runs()) + " runs: " + estimators_text(s, true) +
                        "; spread: half the interquartile range of the wall times, over their median (>99%: more)",
                    width_);
        if (!s.several())
            hidden_rows(to, r, width_);
        if (std::string rounds = rounds_text(s); !rounds.empty())
            std::fprintf(to, "ran %s\n", rounds.c_str());
        std::fprintf(to, "%s\n", last_line(r).c_str());
        if (std::string why = stopped_because(s); !why.empty())
            std::fprintf(to, "%s\n", why.c_str());
    }

private:
    // What the marks beside one build's counts mean, where there are any.
    void counted_footer(std::FILE *to, const Check &s) const
    {
        std::string marks;
        if (std::any_of(s.cells.begin(), s.cells.end(), [](const Cell &c) { return counted_whole(c); }))
            marks += "; (whole): counted from the program's start, for want of a main to count from";
        if (std::any_of(s.cells.begin(), s.cells.end(), [](const Cell &c) {
                return std::any_of(c.varies.begin(), c.varies.end(), [](bool v) { return v; });
            }))
            marks += "; \u2260: the runs' counts differ";
        if (repeated(s) || !marks.empty())
            wrapped(to,
                    "figures of " + std::to_string(s.planned_runs()) + (s.planned_runs() == 1 ? " run: " : " runs: ") +
                        estimators_text(s, true) + marks,
                    width_);
    }

    const size_t width_;
    const bool every_row_;
};

} // namespace

void hidden_rows(std::FILE *to, const Report &r, size_t width)
{
    const size_t hidden = static_cast<size_t>(std::count(r.shown.begin(), r.shown.end(), false));
    if (hidden > 0)
        wrapped(to,
                std::to_string(hidden) + " more program" + (hidden == 1 ? "" : "s") + " passed" +
                    (r.check.several() ? " in every build, and differ in nothing" : "") +
                    ": not shown (--show-all shows every row)",
                width);
}

std::unique_ptr<Streamed> text_report(const Shown &shown)
{
    return std::make_unique<TextReport>(shown);
}
