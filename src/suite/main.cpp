// suite: checks one or more folders of the programs against their contracts,
// and reports what each did as text or TAP, and as JUnit XML, JSON, Markdown
// and HTML files.  main reads as the check goes: the command line, where the
// reports go, the runs, the reports.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <map>
#include <new>

#include "destination.h"
#include "error.h"
#include "keeper.h"
#include "options.h"
#include "callgrind.h"
#include "processors.h"
#include "qemu.h"
#include "gate.h"
#include "machine.h"
#include "runs.h"
#include "progress.h"
#include "formats.h"
#include "model.h"
#include "signals.h"

namespace {

// The one place where a failure of suite itself, or a bad command line,
// becomes its message and exit status 2.
int fail(const Error &e)
{
    std::fprintf(stderr, "suite: %s\n", e.message().c_str());
    if (!e.hint.empty())
        std::fprintf(stderr, "%s\n", e.hint.c_str());
    return 2;
}

// Standard input, output and error open, so that no descriptor suite opens
// takes their place and is handed to a program as one of them.  Whether
// standard output was closed: a report to it is a report lost.
Status open_standard_streams(bool &no_stdout)
{
    no_stdout = fcntl(1, F_GETFD) < 0;
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
            return system_error("cannot open /dev/null for a closed standard stream");
    return std::nullopt;
}

// A report file asked for, and where it goes.
struct File {
    const Format &format;
    const std::string &path;
    Destination to;
};

// Where each report file goes, settled before the run.
Status settle_files(std::vector<File> &files)
{
    for (File &f : files)
        if (Status e = settle(f.path, f.to))
            return Error{"cannot write the " + std::string(f.format.name) + " report: " + e->what, e->code};
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (same_file(files[i].to, files[j].to))
                return Error{"--" + std::string(files[j].format.key) + " and --" + files[i].format.key +
                             " name the same file"};
    return std::nullopt;
}

// The rows of the report on standard output, each shown once it and all
// before it are concluded, the status line out of their way.
class Rows {
public:
    Rows(const Check &s, Streamed &stream, Progress &progress) : s_(s), stream_(stream), progress_(progress) {}

    void show_ready()
    {
        for (; shown_ < s_.plan.programs.size() && s_.ready(shown_); ++shown_) {
            progress_.erase();
            stream_.row(stdout, s_, shown_);
        }
    }

private:
    const Check &s_;
    Streamed &stream_;
    Progress &progress_;
    size_t shown_ = 0;
};

// Runs the check, showing each row as it is concluded; the whole check is
// concluded when this returns.
void run_check(Check &s, const Options &o, int stop_fd, Streamed &stream, Launcher &launcher,
               const std::vector<Launch> &launches)
{
    const double start = now();
    Progress progress(progress_wanted(o.progress), s, start);
    Rows rows(s, stream, progress);
    size_t runs = 0;
    progress.update(runs);
    const size_t cells = s.plan.live_cells();
    const std::vector<size_t> looks = s.plan.looks();
    // Until decided, a round at a time: at each look, whether every
    // comparison is decided; between rounds, whether the budget is spent.
    const Wanted until_decided = [&](size_t done) -> size_t {
        const size_t rounds = done / cells;
        s.rounds = rounds;
        if (rounds >= static_cast<size_t>(s.plan.repeat)) {
            s.stop = Check::Stop::cap;
            return done;
        }
        if (rounds > 0 && s.plan.budget > 0 && now() - start >= s.plan.budget) {
            s.stop = Check::Stop::budget;
            return done;
        }
        if (std::find(looks.begin(), looks.end(), rounds) != looks.end() && s.decided_after(rounds)) {
            s.stop = Check::Stop::decided;
            return done;
        }
        return done + cells;
    };
    const Work work{[&](size_t step) -> const Launch & { return launches[s.plan.cell(step)]; }, s.plan.steps(),
                    s.plan.limit};
    Outcome outcome = run_all(
        work, o.jobs, stop_fd,
        [&](size_t step, Run &&r) {
            const size_t cell = s.plan.cell(step);
            take_run(s, launcher, launches[cell], cell, s.plan.round(step), std::move(r));
            progress.update(++runs);
            rows.show_ready();
        },
        s.plan.until_decided ? until_decided : Wanted{},
        [&](size_t step) { return s.leave_out(s.plan.cell(step)); });
    s.elapsed = now() - start;
    // The last round is given with the end marker, so that keepers end with
    // it, and nobody is asked after it.
    if (s.plan.until_decided && s.stop == Check::Stop::planned && !outcome.error && outcome.signal == 0) {
        s.rounds = static_cast<size_t>(s.plan.repeat);
        // The cap is the last look: decided there, or stopped by it.
        s.stop = s.decided_after(s.rounds) ? Check::Stop::decided : Check::Stop::cap;
    }
    s.signal = outcome.signal;
    s.failed = outcome.error.has_value();
    if (s.signal != 0)
        s.stop = Check::Stop::interrupted;
    else if (s.failed)
        s.stop = Check::Stop::failed;
    progress.erase();
    if (outcome.error)
        fail(*outcome.error);
    s.conclude_all();
    rows.show_ready();
}

// How each build's programs start: this machine's as they are, another
// processor's under its emulator, all under the user's --runner where one
// is given; counted, each processor's under its counter.  Notes the
// emulator in each build that runs under one.
Status make_launcher(const Options &o, Plan &plan, std::unique_ptr<Launcher> &into)
{
    if (!o.runner.empty()) {
        into = plain_launcher(o.runner);
        return std::nullopt;
    }
    const bool qemu_here = o.count && o.counter == Options::Counter::qemu;
    std::map<unsigned, std::unique_ptr<Launcher>> others;
    std::map<unsigned, std::string> emulators;
    bool host = false;
    for (Build &b : plan.builds) {
        if (b.stored)
            continue;
        if (b.machine == 0 || (runs_natively(b.machine) && !qemu_here)) {
            host = true;
            continue;
        }
        const unsigned processor = processor_key(b.machine, b.wide);
        if (!emulators.contains(processor)) {
            Emulator e;
            if (Status err = find_emulator(b.machine, b.wide, e))
                return err;
            std::unique_ptr<Launcher> l;
            if (o.count) {
                if (Status err = qemu_counter(e, o.cpu, l))
                    return err;
            } else {
                l = emulated_launcher(e, o.cpu);
            }
            others.emplace(processor, std::move(l));
            emulators.emplace(processor, e.program + " " + e.version);
        }
        b.emulator = emulators.at(processor);
    }
    if (!o.cpu.empty() && others.empty())
        return Error{"--cpu is QEMU's, and no build here runs under QEMU", 0,
                     "Give it with programs for another processor, or with --count instructions --counter qemu."};
    std::unique_ptr<Launcher> here;
    if (o.count && host && !qemu_here) {
        if (Status e = callgrind_counter(here))
            return e;
    } else {
        here = plain_launcher({});
    }
    into = by_processor(std::move(here), std::move(others));
    return std::nullopt;
}

// --help, --list or --version, on standard output; lost, they failed.
int print(const Options &o, bool no_stdout)
{
    const Options::Action action = o.action;
    switch (action) {
    case Options::Action::help: print_help(); break;
    case Options::Action::list: print_list(o.tests); break;
    case Options::Action::version: print_version(); break;
    case Options::Action::check: return 0;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || no_stdout)
        return fail(Error{std::string(action == Options::Action::version ? "the version"
                                 : action == Options::Action::list  ? "the list"
                                                                    : "the help") +
                     " could not be written on standard output"});
    return 0;
}

// The whole check; main adds only the one failure that can come from
// anywhere.
int check_programs(int argc, char **argv)
{
    bool no_stdout = false;
    if (Status e = open_standard_streams(no_stdout))
        return fail(*e);
    Options o;
    if (Status e = parse_options(argc, argv, o))
        return fail(*e);
    if (o.action != Options::Action::check)
        return print(o, no_stdout);
    for (const std::string &notice : o.notices)
        std::fprintf(stderr, "suite: %s\n", notice.c_str());
    // Stored checks are read before anything is written or run: a report
    // file may be one of them.
    Baselines stored;
    if (!o.baselines.empty())
        if (Status e = plan_stored(o.baselines, o.reference_label, o.plan, stored))
            return fail(*e);
    std::vector<File> files;
    for (const auto &[wanted, path] : o.files)
        files.push_back({*wanted, path, {}});
    if (Status e = settle_files(files))
        return fail(*e);
    int stop_fd = -1;
    if (Status e = catch_stop_signals(stop_fd))
        return fail(*e);

    // Counted, the programs run in a folder of the counter's.
    if (Status e = read_processors(o.plan))
        return fail(*e);
    std::unique_ptr<Launcher> launcher;
    if (Status e = make_launcher(o, o.plan, launcher))
        return fail(*e);
    Check s(o.plan);
    for (Build &b : s.plan.builds)
        if (const CountConditions *c = launcher->counting_for(processor_key(b.machine, b.wide)); c != nullptr && !b.stored) {
            b.counted = *c;
            if (!s.counting)
                s.counting = *c;
        }
    s.compare_same_code = o.compare_same_code;
    if (o.min_effect)
        for (PerMetric<MinEffect> *effects : {&s.min_effects, &s.across_effects})
            for (MinEffect &e : *effects)
                e.relative = *o.min_effect;
    s.runner = o.runner_text;
    s.started = std::time(nullptr);
    s.machine = this_machine();
    s.command.assign(argv, argv + argc);
    fill_stored(s, stored);
    const std::unique_ptr<Streamed> stream = o.stream->stream({report_width(STDOUT_FILENO), o.show_all});
    // A digest tells identical code apart for a comparison, now or in a
    // later call that reads a report: one build checked in a terminal needs
    // none.
    const std::vector<Launch> launches = prepare(s, *launcher, s.several() || !files.empty());
    stream->begin(stdout, s);
    run_check(s, o, stop_fd, *stream, *launcher, launches);
    const Report report = report_of(s, o.fail_on, o.show_all);
    stream->end(stdout, report);

    int status = s.failed ? 2 : report.gate.status;
    if (status == 2 && !s.failed)
        fail(Error{"could not measure " + std::to_string(s.count(unmeasured)) + " of the programs; the reports say why"});
    // Before the files, one of which may be standard output itself.  A
    // reader that went away ends suite by SIGPIPE, and needs no word about
    // it, whether the check noticed before its end or only a write did.
    errno = 0;
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || no_stdout;
    if (lost && s.signal != SIGPIPE && (errno == EPIPE || output_gone()))
        s.signal = SIGPIPE;
    else if (lost && s.signal != SIGPIPE)
        status = fail(Error{"could not write the report on standard output"});
    for (const File &f : files)
        if (Status e = save_report(f.to, f.format.write, report))
            status = fail(Error{"cannot write the " + std::string(f.format.name) + " report: " + e->what, e->code});
    if (s.signal != 0) {
        launcher.reset(); // a counter's folder goes before suite does
        die_by(s.signal);
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return check_programs(argc, argv);
    } catch (const std::bad_alloc &) {
        return fail(Error{"out of memory"});
    }
}
