#include "runs.h"

#include <map>
#include <utility>

#include "program_file.h"
#include "contract.h"
#include "judge.h"

namespace {

// DIR/NAME of a cell.
std::string path_of(const Check &s, size_t cell)
{
    const Build &b = s.plan.builds[cell % s.plan.builds.size()];
    return (b.dir == "/" ? "" : b.dir) + "/" + s.plan.programs[cell / s.plan.builds.size()]->name;
}

} // namespace

std::vector<Launch> prepare(Check &s, Launcher &launcher, bool digests)
{
    const size_t builds = s.plan.builds.size();
    std::vector<ProgramFile> files(s.cells.size());
    for (size_t cell = 0; cell < s.cells.size(); ++cell) {
        if (s.plan.builds[cell % builds].stored)
            continue;
        // Its symbols matter only to a counter.
        files[cell] = read_program(path_of(s, cell), {launcher.counting() != nullptr, digests});
        Cell &c = s.cells[cell];
        if (files[cell].code_size) {
            c.of_file[Metric::code_size] = static_cast<double>(*files[cell].code_size);
            s.plan.add_metric(Metric::code_size);
        }
        c.digest = files[cell].digest;
    }
    std::vector<Launch> launches(s.cells.size());
    for (size_t p = 0; p < s.plan.programs.size(); ++p) {
        // Counted from main where every build's program for the same
        // processor has one; a file that is no ELF program (a script), whose
        // processor is not known, has none for any of them.  A missing
        // program does not count against it.
        std::map<unsigned, bool> from_main;
        bool script = false;
        for (size_t b = 0; b < builds; ++b)
            if (const ProgramFile &f = files[p * builds + b]; !s.plan.builds[b].stored && f.elf)
                from_main.try_emplace(f.machine, true).first->second &= f.has_main;
            else if (!s.plan.builds[b].stored && f.found)
                script = true;
        for (size_t b = 0; b < builds; ++b) {
            const size_t cell = p * builds + b;
            if (s.plan.builds[b].stored)
                continue;
            const ProgramFile &f = files[cell];
            const bool main = f.elf && !script && from_main[f.machine];
            Launch &l = launches[cell];
            l = launcher.launch(path_of(s, cell), cell, f, main);
            // Its contract: its input, and the output it is held to as
            // that comes.
            const Contract &c = *s.plan.programs[p];
            l.input = c.input;
            l.expected = expected(c).out;
            l.tolerance = c.tolerance;
            s.cells[cell].whole_process = launcher.counting() != nullptr && f.found && !main;
        }
    }
    return launches;
}

Figures figures_of(const Run &r, const Measured &m)
{
    Figures f;
    f[Metric::wall_time] = r.usage.wall;
    f[Metric::exec_time] = r.usage.user;
    f[Metric::sys_time] = r.usage.sys;
    f[Metric::peak_rss_kib] = static_cast<double>(r.usage.peak_kib);
    f.voluntary_switches = r.usage.voluntary_switches;
    if (m.counted)
        f[Metric::instructions] = m.counted->instructions;
    return f;
}

void take_run(Check &s, Launcher &launcher, const Launch &launch, size_t cell, size_t round, Run &&r)
{
    Measured m = launcher.measure(cell, r);
    const std::string why = !launch.unprepared.empty() ? launch.unprepared : m.unmeasured;
    if (!why.empty()) {
        s.add(cell, round, Verdict{Fault::unmeasured, "not measured: " + why, {}}, std::nullopt);
        return;
    }
    const Contract &c = *s.plan.programs[cell / s.plan.builds.size()];
    std::optional<Figures> figures;
    if (started(r.end))
        figures = figures_of(r, m);
    // The functions of the first run counted stand for the cell's.
    if (m.counted && s.cells[cell].functions.empty())
        s.cells[cell].functions = std::move(m.counted->functions);
    s.add(cell, round, judge(c, launch, s.plan.limit, r), figures);
}
