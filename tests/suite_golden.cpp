// The text, Markdown, JSON and JUnit reports of one fixed check, held byte
// for byte against the files kept in tests/golden: a report that changes
// shape changes here first, on purpose.  A deliberate change is written
// back with SUITE_GOLDEN=write in the environment, and read in review.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "formats.h"
#include "baseline.h"
#include "gate.h"
#include "written.h"

namespace {

const Contract *named(const char *name)
{
    for (const Contract &c : contracts())
        if (std::string(c.name) == name)
            return &c;
    return nullptr;
}

// A run's figures, its user time the given share of its wall time.
Figures figures(double wall, long peak, double user = 0.9)
{
    Figures f;
    f[Metric::wall_time] = wall;
    f[Metric::exec_time] = wall * user;
    f[Metric::sys_time] = wall * 0.05;
    f[Metric::peak_rss_kib] = static_cast<double>(peak);
    return f;
}

// A stored reference, this call's release and gcc-o0 builds under a runner,
// six programs run six times: a slowdown, a speed-up, the same, an undecided
// comparison, a flaky cell with details, a missing program, a stored crash,
// a stored cell whose runs waited for the processor,
// a stored cell of three runs (too few to test), a program the stored check
// held to another contract, and what the stored check says that differs.
Check fixed()
{
    Plan plan;
    plan.builds = {{"main", "main.json", true}, {"release", "/b/release/bin"}, {"gcc-o0", "/b/gcc-o0/bin"}};
    plan.programs = {named("skerrow"), named("ombrel"), named("mardune"),
                     named("lokett"),  named("zarvin"), named("tovash1")};
    plan.repeat = 6;
    Check s(plan);
    s.runner = "valgrind -q";
    s.started = 1765000000;
    s.machine = {"ci-7", "Example CPU", 2, "6.1.0"};
    s.command = {"suite", "--repeat", "6", "--baseline", "main.json", "/b/release/bin", "/b/gcc-o0/bin"};
    const Verdict passed{Fault::none, "passed", {}};
    // The stored builds' runs, as a stored check hands them over.
    auto stored = [&](size_t program, const std::vector<double> &walls, Fault f = Fault::none, double user = 0.9) {
        StoredCell c{plan.programs[program], {f, "killed by signal 11 (Segmentation fault)", {}}, {}};
        for (double w : walls)
            c.runs.push_back({f, true, figures(w, 1300, user)});
        add_stored(s, program * 3, c);
    };
    stored(0, {0.00100, 0.00104, 0.00101, 0.00120, 0.00102, 0.00103});
    stored(1, {0.00100, 0.00101, 0.00100, 0.00103}, Fault::signal);
    // mardune: stored in noise, every run waiting for the processor
    stored(2, {0.0200, 0.0202, 0.0208, 0.0204, 0.0200, 0.0206}, Fault::none, 0.45);
    stored(3, {0.00100, 0.00150, 0.00090, 0.00200, 0.00110, 0.00100});
    s.cells[size_t{3} * 3].incomparable = true;
    stored(4, {0.00100, 0.00101, 0.00102});
    stored(5, {0.00100, 0.00150, 0.00090, 0.00200, 0.00110, 0.00100});
    for (size_t r = 0; r < 6; ++r) {
        const double d = 0.00001 * static_cast<double>(r);
        // release: all pass
        s.add(0 * 3 + 1, r, Verdict{passed}, figures(0.00101 + d, 1310));
        s.add(1 * 3 + 1, r, Verdict{passed}, figures(0.00100 + d, 1290));
        s.add(2 * 3 + 1, r, Verdict{passed}, figures(0.0050 + d, 1300));
        s.add(3 * 3 + 1, r, Verdict{passed}, figures(0.00100 + d, 1280));
        // gcc-o0: skerrow flaky, ombrel missing, mardune slower, lokett passes
        s.add(0 * 3 + 2, r,
              r == 2 ? Verdict{Fault::wrong_output, "wrong output", {"line 1: expected \"4\", got \"5\""}}
                     : Verdict{passed},
              figures(0.00102 + d, 1300));
        s.add(1 * 3 + 2, r, Verdict{Fault::missing, "missing: \"/b/gcc-o0/bin/ombrel\"", {}}, std::nullopt);
        s.add(2 * 3 + 2, r, Verdict{passed}, figures(0.300 + 10 * d, 2600));
        s.add(3 * 3 + 2, r, Verdict{passed}, figures(0.00100 + d, 1280));
        // zarvin: against three stored runs; tovash1: as noisy as its reference
        s.add(4 * 3 + 1, r, Verdict{passed}, figures(0.00101 + d, 1300));
        s.add(4 * 3 + 2, r, Verdict{passed}, figures(0.00150 + d, 1300));
        const double noisy[] = {0.00120, 0.00095, 0.00180, 0.00100, 0.00160, 0.00105};
        s.add(5 * 3 + 1, r, Verdict{passed}, figures(noisy[r], 1300));
        s.add(5 * 3 + 2, r, Verdict{passed}, figures(noisy[5 - r] * 1.1, 1300));
    }
    s.mismatches = {{"main.json", "host", "ci-3", "ci-7"}, {"main.json", "lokett's contract", "another", "today's"}};
    s.cut_short = {{"main.json", "interrupted by SIGINT after 6 rounds"}};
    s.elapsed = 1.25;
    s.conclude_all();
    return s;
}

// A counted check: a stored reference counted as today, a stored build
// counted by another valgrind, this call's release build and a stripped
// copy of it.  skerrow is counted whole in both of today's builds, for the
// stripped one's sake, and so not against the reference's count from main;
// lokett counts more than the reference, its functions named; mardune's
// release build valgrind cannot run.
Check counted_check()
{
    const CountConditions here{"valgrind-3.19.0", "callgrind --toggle-collect=main", "2.36",
                               "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2", "avx2 bmi2 erms"};
    CountConditions there = here;
    there.counter = "valgrind-3.21.0";
    Plan plan;
    plan.builds = {{"main", "main.json", true, here}, {"old", "old.json", true, there},
                   {"release", "/b/release/bin", false, here}, {"stripped", "/b/stripped/bin", false, here}};
    plan.programs = {named("skerrow"), named("lokett"), named("mardune")};
    plan.metrics = {Metric::instructions, Metric::code_size};
    Check s(plan);
    s.counting = here;
    s.started = 1765000000;
    s.machine = {"ci-7", "Example CPU", 2, "6.1.0"};
    s.command = {"suite", "--count", "instructions", "--baseline", "main.json", "--baseline", "old.json",
                 "/b/release/bin", "/b/stripped/bin"};
    const Verdict passed{Fault::none, "passed", {}};
    const std::string digest(64, 'a');
    auto count = [](double n) {
        Figures f;
        f[Metric::instructions] = n;
        return f;
    };
    auto stored = [&](size_t cell, double n, double size, std::map<std::string, double> functions) {
        StoredCell c{plan.programs[cell / 4], {}, {{Fault::none, true, count(n)}}, std::move(functions), false};
        c.of_file[Metric::code_size] = size;
        c.digest = std::string(64, 'b');
        add_stored(s, cell, c);
    };
    stored(0, 3144, 671, {{"main", 6}, {"output", 9}});
    stored(1, 3144, 671, {{"main", 6}, {"output", 9}});
    stored(4, 3100, 687, {{"main", 6}, {"__printf", 300}});
    stored(5, 3163, 687, {{"main", 6}, {"__printf", 322}});
    stored(8, 5072, 783, {});
    stored(9, 5072, 783, {});
    auto live = [&](size_t cell, double size, bool whole) {
        s.cells[cell].of_file[Metric::code_size] = size;
        s.cells[cell].digest = digest;
        s.cells[cell].whole_process = whole;
    };
    live(2, 671, true);
    live(3, 671, true);
    s.add(2, 0, Verdict{passed}, count(112112));
    s.add(3, 0, Verdict{passed}, count(112112));
    s.cells[2].functions = s.cells[3].functions = {{"_dl_relocate_object", 40000}, {"main", 6}};
    live(6, 687, false);
    live(7, 687, false);
    s.cells[6].functions = s.cells[7].functions = {{"main", 6}, {"__printf", 322}};
    s.add(6, 0, Verdict{passed}, count(3163));
    s.add(7, 0, Verdict{passed}, count(3163));
    live(10, 783, false);
    live(11, 783, false);
    s.add(10, 0, Verdict{Fault::unmeasured, "not measured: valgrind cannot run programs built with AddressSanitizer", {}},
          std::nullopt);
    s.add(11, 0, Verdict{passed}, count(5072));
    s.mismatches = {{"old.json", "counter", "valgrind-3.21.0", "valgrind-3.19.0"}};
    s.elapsed = 2.5;
    s.conclude_all();
    return s;
}

// suite's own version, which every release changes, as VERSION.
std::string versionless(std::string text)
{
    const std::string key = "\"version\": \"";
    if (const size_t at = text.find(key); at != std::string::npos)
        text.replace(at + key.size(), text.find('"', at + key.size()) - at - key.size(), "VERSION");
    return text;
}

void hold(const std::string &name, const std::string &got)
{
    const std::string path = std::string(GOLDEN_DIR) + "/" + name;
    if (const char *w = std::getenv("SUITE_GOLDEN"); w != nullptr && std::string(w) == "write") {
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << "the " << name << " report differs from the one kept in tests/golden";
}

// Each report of the check, held against the files kept under name.
void hold_reports(const std::string &name, const Check &s, const FailOn &fail_on)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const Report r = report_of(s, fail_on);
    hold(name + ".txt", written([&](std::FILE *f) {
             const std::unique_ptr<Streamed> text = format("text").stream(Shown{80, false});
             text->begin(f, s);
             for (size_t p = 0; p < s.plan.programs.size(); ++p)
                 text->row(f, s, p);
             text->end(f, r);
         }));
    hold(name + ".md", written([&](std::FILE *f) { format("markdown").write(f, r); }));
    hold(name + ".json", versionless(written([&](std::FILE *f) { format("json").write(f, r); })));
    hold(name + ".xml", written([&](std::FILE *f) { format("junit").write(f, r); }));
}

TEST(Golden, TheReportsOfAFixedCheckAreAsKept)
{
    hold_reports("check", fixed(), {});
}

TEST(Golden, TheReportsOfACountedCheckAreAsKept)
{
    hold_reports("counted", counted_check(), FailOn{true, false, false, {"slower"}});
}

} // namespace
