#include "run.h"

#include "retry.h"

#include "signals.h"
#include "spawn.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <optional>

namespace {

double seconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// What poll should wait for a deadline this many seconds away, in whole
// milliseconds rounded up.
int ms_for(double left)
{
    return left <= 0 ? 0 : static_cast<int>(std::min(std::ceil(left * 1000), double{INT_MAX}));
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_); // a pipe's end or a pidfd: nothing buffered to lose
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// One read, of what poll said is there, so that it does not wait: a writer
// however fast cannot keep the caller here.  False at end of file: when it
// reads nothing, or when every writer has gone (POLLHUP) and this read took
// all there was.
bool read_once(int fd, short revents, std::string &into, bool &cut, Matcher *matcher)
{
    if ((revents & POLLIN) == 0)
        return (revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    char buf[16384];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0)
        return errno == EINTR;
    if (n == 0)
        return false;
    if (matcher != nullptr) {
        matcher->feed({buf, static_cast<size_t>(n)});
        return (revents & POLLHUP) == 0 || static_cast<size_t>(n) == sizeof buf;
    }
    size_t room = capture_limit - std::min(capture_limit, into.size());
    size_t keep = std::min(room, static_cast<size_t>(n));
    into.append(buf, keep);
    cut = cut || keep < static_cast<size_t>(n);
    return (revents & POLLHUP) == 0 || static_cast<size_t>(n) == sizeof buf;
}

// Failures of the machine rather than of the program being started.
bool own_failure(int e)
{
    return e == EAGAIN || e == ENOMEM || e == EMFILE || e == ENFILE;
}

void reap(pid_t pid, int *status, rusage *usage)
{
    // The pid is a child not yet reaped, so only EINTR can interrupt this.
    retried([&] { return wait4(pid, status, 0, usage); });
}

// A pipe whose read end is the keeper's and whose write end a program
// gets.  Both block: the keeper reads only what poll says is there, and a
// program's standard output behaves as a terminal's or a file's would.
bool open_pipe(Fd &read_end, Fd &write_end)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

// One program's run, in the phases of its life: start it, wait for it
// (reading its output as it comes), and finish it (end all it left and take
// the last of its output).  suite's own failure ends the run where it
// happens, and is kept for the caller.
class ProgramRun {
public:
    ProgramRun(const Launch &l, double limit, const Stops &stops, RunContext &context)
        : l_(l), limit_(limit), stops_(stops), context_(context)
    {
        if (l.expected)
            matcher_.emplace(*l.expected, l.tolerance);
    }

    // Starts the program; false when it did not start, the run saying why.
    bool start()
    {
        if (!l_.unprepared.empty()) {
            run.end = Run::End::unprepared;
            return false;
        }
        if (!can_start())
            return false;
        // A test's input, opened anew for each run so that each reads it
        // from its start.
        Fd input;
        if (!l_.input.empty()) {
            input.reset(open(l_.input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
            if (input.get() < 0) {
                if (own_failure(errno))
                    return fail("open", errno);
                run.end = Run::End::no_input;
                run.code = errno;
                return false;
            }
        }
        Fd out_w;
        Fd err_w;
        if (!open_pipe(out_, out_w) || !open_pipe(err_, err_w))
            return fail("pipe", errno);
        std::vector<std::string> words = *l_.runner;
        words.push_back(l_.named.empty() ? l_.path : l_.named);
        std::vector<char *> argv;
        argv.reserve(words.size() + 1);
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = l_.environment != nullptr ? *l_.environment : std::vector<std::string>{};
        std::vector<char *> envp;
        envp.reserve(env.size() + 1);
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // Room for all that is kept of the output, so that nothing is
        // allocated while the program runs; untouched, it costs no memory.
        if (!matcher_)
            run.out.reserve(capture_limit);
        run.err.reserve(capture_limit);

        int exec_error = 0;
        start_ = clock();
        deadline_ = start_ + limit_;
        if (Status e = spawn({argv.data(), !l_.runner->empty(), input.get() >= 0 ? input.get() : context_.null, out_w.get(),
                              err_w.get(), &context_.reset,
                              context_.stack, l_.dir.empty() ? nullptr : l_.dir.c_str(),
                              l_.environment != nullptr ? envp.data() : nullptr},
                             pid_, exec_error))
            return fail(e->what.c_str(), e->code);
        run.pid = pid_;
        if (exec_error != 0)
            return not_started(exec_error);
        // The pidfd wakes the wait when the program ends; a program that
        // ends is left unreaped until its group is killed, so that its id,
        // which is the group's, cannot be reused in between.  Without one
        // the program has started, and so must still be finished.
        ended_.reset(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
        if (ended_.get() < 0)
            fail("pidfd_open", errno);
        return true;
    }

    // Until the program ends, its limit passes, or a stop comes.  Most
    // programs write their few lines as they end: waiting for the end alone,
    // and taking the output with what is left of it, wakes this process once
    // a run rather than twice.  What a program writes while it runs is
    // looked for every few milliseconds; once some has come, its output is
    // taken as it comes, so that one that writes much waits for nothing.
    void wait()
    {
        constexpr int quiet_ms = 10;
        bool look = false;      // this round takes what output there is, at once
        bool streaming = false; // output is taken as it comes
        while (ended_.get() >= 0) {
            const bool outputs = look || streaming;
            pollfd p[5] = {{ended_.get(), POLLIN, 0},
                           {stops_.fd, stops_.events, 0},
                           {outputs && out_open_ ? out_.get() : -1, POLLIN, 0},
                           {outputs && err_open_ ? err_.get() : -1, POLLIN, 0},
                           {stops_.watched, 0, 0}};
            const int ms = look ? 0 : std::min(quiet_ms, ms_for(deadline_ - clock()));
            const int n = poll(p, 5, ms);
            if (n < 0 && errno != EINTR) {
                fail("poll", errno);
                return;
            }
            streaming = read_output(p[2].revents, p[3].revents) || streaming;
            if (p[0].revents != 0) {
                done_ = true;
                return;
            }
            if (p[1].revents != 0 || reader_gone(p[4].revents)) {
                run.end = Run::End::stopped;
                return;
            }
            if (clock() >= deadline_) {
                run.end = Run::End::timed_out;
                return;
            }
            look = !streaming && n == 0 && !look;
        }
    }

    // Ends the program and every process it left, then takes what is left
    // of its output.
    void finish()
    {
        int status = 0;
        const Ended left = end_tree(status);
        if (done_) {
            run.end = WIFSIGNALED(status) ? Run::End::signalled : Run::End::exited;
            run.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
            run.left_running = left.running;
            run.unendable = left.unendable;
        }
        // Every writer of the program's tree has ended now, so what is left
        // in the pipes comes at once.  A process outside the tree may still
        // hold a pipe open, so the end of file is waited for only a moment.
        const double grace_end = std::min(clock() + late_grace, deadline_);
        for (int late = 0; (out_open_ || err_open_) && late < 64; ++late) {
            pollfd p[2] = {{out_open_ ? out_.get() : -1, POLLIN, 0}, {err_open_ ? err_.get() : -1, POLLIN, 0}};
            if (poll(p, 2, ms_for(grace_end - clock())) <= 0)
                break;
            read_output(p[0].revents, p[1].revents);
        }
        if (matcher_) {
            run.match = matcher_->finish();
            run.matched = true;
        }
    }

    Run run;
    Status failure;

private:
    // The run's clock leaves out the time that suite spent stopped, and the
    // program with it.
    double clock() const { return now() - (stops_.paused != nullptr ? stops_.paused->load() : 0); }

    bool fail(const char *what, int code)
    {
        run.end = Run::End::failed;
        run.code = code;
        failure = Error{what, code};
        return false;
    }

    // Whether the path is a file that may be run.
    bool can_start()
    {
        struct stat st {};
        if (stat(l_.path.c_str(), &st) != 0) {
            run.end = Run::End::missing;
            run.code = errno;
            return false;
        }
        if (!S_ISREG(st.st_mode) || access(l_.path.c_str(), X_OK) != 0) {
            run.end = Run::End::not_executable;
            run.code = S_ISREG(st.st_mode) ? errno : 0;
            return false;
        }
        return true;
    }

    // The process was made but could not exec the program.
    bool not_started(int exec_error)
    {
        reap(pid_, nullptr, nullptr);
        if (own_failure(exec_error))
            return fail("execve", exec_error);
        run.end = l_.runner->empty() ? Run::End::not_executable : Run::End::runner_failed;
        run.code = exec_error;
        // A file that is there but "not found": its #! line names an
        // interpreter that is not.
        if (run.end == Run::End::not_executable && run.code == ENOENT)
            run.interpreter = interpreter_of(l_.path);
        return false;
    }

    // Kills the program's group, reaps the program with its figures, and
    // ends all else that it left: those in its group and, since this process
    // is their subreaper, those that left it.
    Ended end_tree(int &status)
    {
        const std::vector<pid_t> kids = children();
        // A program that ended by itself and left no process: its children
        // would have come to this process when it ended.
        if (done_ && kids.size() == 1 && kids[0] == pid_) {
            reap_program(status);
            return {};
        }
        // What had already ended when the program did is not counted as left
        // running: its children that nobody reaped, handed to this process.
        std::vector<pid_t> ended_before;
        if (done_)
            for (pid_t k : kids)
                if (k != pid_ && has_ended(k))
                    ended_before.push_back(k);
        // A tree that grows while it is killed is stopped whole first.  The
        // children of a program that has ended are this process's already.
        if (kids.size() > 1 || (!done_ && has_children(pid_)))
            freeze_tree(getpid(), {}, stops_.alive);
        // The program is this process's child, not yet reaped, so its id and
        // its group's are still its own.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL); // in case it left its group
        reap_program(status);
        return context_.reaper.end_children({}, ended_before, stops_.alive);
    }

    // Reaps the program, with its figures.
    void reap_program(int &status)
    {
        rusage usage{};
        reap(pid_, &status, &usage);
        run.usage = {clock() - start_, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss,
                     usage.ru_nvcsw};
    }

    // Takes what the program wrote, once from each stream that has some;
    // whether any came.
    bool read_output(short out_revents, short err_revents)
    {
        if (out_revents != 0)
            out_open_ = read_once(out_.get(), out_revents, run.out, run.out_cut, matcher_ ? &*matcher_ : nullptr);
        if (err_revents != 0)
            err_open_ = read_once(err_.get(), err_revents, run.err, run.err_cut, nullptr);
        return ((out_revents | err_revents) & POLLIN) != 0;
    }

    const Launch &l_;
    std::optional<Matcher> matcher_; // where the launch has an expected output
    const double limit_;
    const Stops &stops_;
    RunContext &context_;
    Fd out_; // the read ends of the program's standard output and error
    Fd err_;
    Fd ended_; // the program's pidfd
    pid_t pid_ = -1;
    double start_ = 0;
    double deadline_ = 0;
    bool out_open_ = true;
    bool err_open_ = true;
    bool done_ = false; // the program ended by itself
};

} // namespace

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t); // cannot fail for this clock
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool started(Ending::End e)
{
    return e == Run::End::exited || e == Run::End::signalled || e == Run::End::timed_out || e == Run::End::stopped;
}

Status run(const Launch &l, double limit, const Stops &stops, RunContext &context, Run &into)
{
    ProgramRun p(l, limit, stops, context);
    if (p.start()) {
        p.wait();
        p.finish();
    }
    into = std::move(p.run);
    return p.failure;
}
