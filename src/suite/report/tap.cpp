// TAP version 13, as Perl's prove reads it: the plan first, a test line per
// cell, a YAML block with the verdict under each failure and each run suite
// could not measure (not ok, so that no reader takes it for a pass), the
// counts as a comment, and "Bail out!" when the check was cut short.
#include "escape.h"
#include "formats.h"
#include "kinds.h"
#include "words.h"

namespace {

// The version and the plan, a test point a cell.
void plan(std::FILE *to, const Check &s)
{
    std::fprintf(to, "TAP version 13\n1..%zu\n", s.cells.size());
}

// A counted cell's counts, in a YAML block under its test point.
void counts(std::FILE *to, const Check &s, const Cell &c)
{
    if (!s.counting || !c.estimate)
        return;
    std::string lines;
    for (Metric m : s.plan.compared())
        if (metric_info(m).source == Source::counter && c.estimate->has(m)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "  %s: %.0f\n", metric_info(m).key, (*c.estimate)[m]);
            lines += buf;
        }
    if (!lines.empty())
        std::fprintf(to, "  ---\n%s  ...\n", lines.c_str());
}

// A test point for each of a program's cells.
void points(std::FILE *to, const Check &s, size_t program)
{
    const size_t builds = s.plan.builds.size();
    for (size_t b = 0; b < builds; ++b) {
        const Cell &c = s.cell(program, b);
        const size_t number = program * builds + b + 1;
        const std::string name = text_escaped(s.name(program, b));
        // A stored build's verdicts are another call's: shown, never this
        // check's failures.
        if (s.plan.builds[b].stored) {
            std::fprintf(to, "ok %zu - %s # SKIP stored, not run here: %s\n", number, name.c_str(),
                         short_verdict(c).c_str());
            continue;
        }
        switch (kind(c.verdict.fault).count) {
        case Count::passed:
            std::fprintf(to, "ok %zu - %s\n", number, name.c_str());
            counts(to, s, c);
            break;
        case Count::skipped:
            std::fprintf(to, "ok %zu - %s # SKIP %s\n", number, name.c_str(), c.verdict.text.c_str());
            break;
        case Count::expected: // a TODO, which prove does not count against the run
            std::fprintf(to, "not ok %zu - %s # TODO expected failure\n  ---\n  message: %s\n  ...\n", number,
                         name.c_str(), yaml_string(c.verdict.text).c_str());
            break;
        case Count::error: // suite's own failure, which a TAP reader must see
        case Count::failed:
            std::fprintf(to, "not ok %zu - %s\n  ---\n  message: %s\n", number, name.c_str(),
                         yaml_string(c.verdict.text).c_str());
            if (!c.verdict.details.empty()) {
                std::fprintf(to, "  details:\n");
                for (const std::string &d : c.verdict.details)
                    std::fprintf(to, "    - %s\n", yaml_string(d).c_str());
            }
            std::fprintf(to, "  ...\n");
            break;
        }
    }
    std::fflush(to);
}

// The comments, and "Bail out!" for a check cut short.
void finish(std::FILE *to, const Report &r)
{
    const Check &s = r.check;
    for (size_t b = 0; b < s.plan.builds.size(); ++b)
        if (s.across_calls(b))
            std::fprintf(to, "# compared across calls: %s with %s\n", text_escaped(s.plan.builds[b].label).c_str(),
                         text_escaped(s.plan.builds[s.plan.reference_of(b)].label).c_str());
    for (const auto &notes : {stored_notes(s, text_quoted), noise_notes(s, text_quoted)})
        for (const std::string &note : notes)
            std::fprintf(to, "# %s\n", note.c_str());
    if (const std::string note = emulator_note(s); !note.empty())
        std::fprintf(to, "# %s\n", note.c_str());
    for (const Changed &c : s.changes)
        std::fprintf(to, "# %s\n", change_text(s, c, text_escaped).c_str());
    for (const NotCompared &n : r.not_compared)
        std::fprintf(to, "# %s\n", not_compared_text(s, n, text_escaped).c_str());
    std::fprintf(to, "# %s\n", last_line(r).c_str());
    if (std::string why = stopped_because(s); !why.empty())
        std::fprintf(to, "Bail out! %s\n", why.c_str());
}

class TapReport final : public Streamed {
public:
    void begin(std::FILE *to, const Check &s) override { plan(to, s); }
    void row(std::FILE *to, const Check &s, size_t program) override { points(to, s, program); }
    void end(std::FILE *to, const Report &r) override { finish(to, r); }
};

} // namespace

std::unique_ptr<Streamed> tap_report(const Shown & /*shown*/)
{
    return std::make_unique<TapReport>();
}
