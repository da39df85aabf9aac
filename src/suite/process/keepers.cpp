// The keepers as suite holds them: one process a place, started, given
// steps, heard from and ended, behind the Keepers interface.
#include "keeping.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <new>

#include "retry.h"
#include "signals.h"
#include "spawn.h"

namespace {

void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd); // a pipe's end or a pidfd: nothing buffered to lose
    fd = -1;
}

// Descriptors to poll, each found again by the name its place was kept in.
class PollSet {
public:
    std::size_t add(int fd, short events)
    {
        fds_.push_back({fd, events, 0});
        return fds_.size() - 1;
    }
    int wait(int ms) { return poll(fds_.data(), fds_.size(), ms); }
    short revents(std::size_t at) const { return fds_[at].revents; }

private:
    std::vector<pollfd> fds_;
};

// One keeper process, as suite holds it.
struct Keeper {
    pid_t pid = -1;    // -1 once reaped
    int pidfd = -1;    // readable when it ends
    int requests = -1; // suite writes here, -1 once closed
    int results = -1;  // and reads here
    std::uint64_t answered = 0; // runs taken back, which tells the slot of the next
    std::vector<pid_t> frozen;  // what a pause stopped of it
};

class ProcessKeepers final : public Keepers {
public:
    ProcessKeepers(const Work &work, std::size_t places, int stop_fd,
                   std::vector<pid_t> inherited)
        : work_(work), keepers_(places), stop_fd_(stop_fd), inherited_(std::move(inherited)),
          reset_(signals_to_reset()), watched_output_(output_to_watch())
    {
    }
    ProcessKeepers(const ProcessKeepers &) = delete;
    ProcessKeepers &operator=(const ProcessKeepers &) = delete;

    // Whatever is left ends here: a keeper that is stopped or stuck would
    // never end by itself.  One that has its last answer in is let end.
    ~ProcessKeepers() override
    {
        for (Keeper &k : keepers_) {
            close_fd(k.requests);
            close_fd(k.results);
            if (k.pid > 0) {
                pollfd p = {k.pidfd, POLLIN, 0};
                if (k.pidfd < 0 || poll(&p, 1, 100) != 1)
                    kill(k.pid, SIGKILL); // a child not yet reaped: it is there to kill
                reap(k.pid);
            }
            close_fd(k.pidfd);
            k.pid = -1;
        }
        sweep();
        if (shared_ != nullptr)
            munmap(shared_, keepers_.size() * sizeof(Shared)); // only fails for a bad address
    }

    Status map()
    {
        void *shared = mmap(nullptr, keepers_.size() * sizeof(Shared), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            return system_error("mmap");
        // The mapping is zeros already, and a page of it that no run writes
        // costs nothing, so only the atomics are made.
        shared_ = static_cast<Shared *>(shared);
        for (std::size_t i = 0; i < keepers_.size(); ++i)
            new (&shared_[i]) Shared;
        return std::nullopt;
    }

    // Closing a pipe's end loses nothing, so its result is not looked at.
    Status start(std::size_t place) override
    {
        int req[2];
        int res[2];
        if (pipe2(req, O_CLOEXEC) != 0)
            return system_error("pipe");
        if (pipe2(res, O_CLOEXEC) != 0) {
            Error e = system_error("pipe");
            close(req[0]);
            close(req[1]);
            return e;
        }
        // Nothing buffered may be written twice by a keeper's copy of it;
        // a failure to write is found when the reports are written.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            Error e = system_error("fork");
            for (int fd : {req[0], req[1], res[0], res[1]})
                close(fd);
            return e;
        }
        if (pid == 0) {
            // Another keeper's request pipe held open here would never let
            // that keeper see its end.
            for (Keeper &other : keepers_) {
                close_fd(other.requests);
                close_fd(other.results);
                close_fd(other.pidfd);
            }
            close(req[1]);
            close(res[0]);
            keep(work_, req[0], res[1], shared_[place], reset_);
        }
        close(req[0]);
        close(res[1]);
        Keeper &k = keepers_[place];
        k = Keeper{};
        k.pid = pid;
        k.requests = req[1];
        k.results = res[0];
        shared_[place].due.store(clock());
        k.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (k.pidfd < 0)
            return system_error("pidfd_open");
        if (fcntl(k.results, F_SETFL, O_NONBLOCK) != 0)
            return system_error("fcntl O_NONBLOCK");
        return std::nullopt;
    }

    bool send(std::size_t place, std::uint32_t message) override
    {
        Keeper &k = keepers_[place];
        ssize_t n = 0;
        if (k.requests >= 0)
            n = retried([&] { return write(k.requests, &message, sizeof message); });
        return k.requests >= 0 && n == sizeof message;
    }

    void hang_up(std::size_t place) override { close_fd(keepers_[place].requests); }

    std::optional<Answer> collect(std::size_t place) override
    {
        Keeper &k = keepers_[place];
        std::uint32_t index = 0;
        const ssize_t n = retried([&] { return read(k.results, &index, sizeof index); });
        // Four bytes are written at once and come at once, or not at all.
        if (n != sizeof index)
            return std::nullopt;
        std::string failure;
        Answer a{index, take_slot(shared_[place].slots[k.answered++ % ahead], failure), std::nullopt};
        if (a.run.end == Run::End::failed && index < work_.steps)
            a.failure = Error{"cannot run " + work_.launch(index).path + ": " + failure, a.run.code};
        return a;
    }

    double due(std::size_t place) override { return shared_[place].due.load(); }

    Loss end(std::size_t place) override
    {
        Keeper &k = keepers_[place];
        close_fd(k.requests);
        close_fd(k.results);
        Loss loss;
        // Never a pid that is not a keeper's: kill(-1) would reach every
        // process this one may signal.
        if (k.pid <= 0)
            return loss;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(k.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == k.pid) {
            loss.how = info.si_code == CLD_EXITED ? Loss::How::exited : Loss::How::signalled;
            loss.code = info.si_status;
        } else {
            loss.how = is_stopped(k.pid) ? Loss::How::stopped : Loss::How::late;
            kill(k.pid, SIGKILL); // a child not yet reaped: it is there to kill
        }
        reap(k.pid);
        close_fd(k.pidfd);
        k.pid = -1;
        // What the keeper left is this process's now: stopped whole, but for
        // the other keepers and what this process inherited, then ended.
        // Only this process's children are signalled, and what /proc shows
        // below them, never a pid it has let go of.
        freeze_tree(getpid(), spared());
        sweep();
        return loss;
    }

    void freeze(std::size_t place) override
    {
        Keeper &k = keepers_[place];
        if (k.pid <= 0)
            return;
        k.frozen.clear();
        // One its program stopped stays stopped.
        if (!is_stopped(k.pid) && kill(k.pid, SIGSTOP) == 0)
            k.frozen.push_back(k.pid);
        for (pid_t pid : freeze_tree(k.pid, {}))
            k.frozen.push_back(pid);
    }

    void thaw(std::size_t place) override
    {
        for (pid_t pid : keepers_[place].frozen)
            kill(pid, SIGCONT); // one that has ended since needs nothing
        keepers_[place].frozen.clear();
    }

    void stop_self(int signal) override
    {
        const double t = now();
        stop_by(signal);
        paused_ += now() - t;
        for (std::size_t i = 0; i < keepers_.size(); ++i)
            shared_[i].paused.store(paused_);
    }

    double clock() override { return now() - paused_; }

    Woken wait(double until, const std::vector<bool> &watched) override
    {
        // Every watched keeper's results and end, the stop signals, and the
        // reader of standard output.
        PollSet set;
        const std::size_t signals = set.add(stop_fd_, POLLIN);
        const std::size_t output = set.add(watched_output_, 0);
        std::vector<std::size_t> results(keepers_.size());
        std::vector<std::size_t> ends(keepers_.size());
        for (std::size_t p = 0; p < keepers_.size(); ++p) {
            results[p] = set.add(watched[p] ? keepers_[p].results : -1, POLLIN);
            ends[p] = set.add(watched[p] ? keepers_[p].pidfd : -1, POLLIN);
        }
        Woken w;
        const double left = until - clock();
        const int ms = std::isinf(until) ? -1 : left <= 0 ? 0 : static_cast<int>(std::min(std::ceil(left * 1000), 1e9));
        if (set.wait(ms) < 0) {
            if (errno != EINTR)
                w.failure = system_error("poll");
            return w;
        }
        // A reader gone raises SIGPIPE, which the next round reads.
        if (reader_gone(set.revents(output)))
            watched_output_ = -1;
        if (set.revents(signals) != 0) {
            w.failure = caught_signal(stop_fd_, w.signal);
            // A SIGPIPE from writing to a keeper that has gone is no stop;
            // only one from standard output is.
            if (w.failure || (w.signal == SIGPIPE && !output_gone()))
                w.signal = 0;
        }
        for (std::size_t p = 0; p < keepers_.size(); ++p) {
            if (set.revents(results[p]) != 0)
                w.answered.push_back(p);
            if (set.revents(ends[p]) != 0)
                w.gone.push_back(p);
        }
        return w;
    }

private:
    static void reap(pid_t pid)
    {
        // A child not yet reaped: only EINTR can interrupt this.
        retried([&] { return waitpid(pid, nullptr, 0); });
    }

    std::vector<pid_t> spared() const
    {
        std::vector<pid_t> s = inherited_;
        for (const Keeper &k : keepers_)
            if (k.pid > 0)
                s.push_back(k.pid);
        return s;
    }

    // Ends what lost keepers left, which this process, their subreaper, now
    // has as children.
    void sweep() { reaper_.end_children(spared(), {}); }

    const Work &work_;
    std::vector<Keeper> keepers_;
    const int stop_fd_;
    const std::vector<pid_t> inherited_; // children this process had before the check, left alone
    const sigset_t reset_;
    int watched_output_; // standard output while its reader may go away, else -1
    Shared *shared_ = nullptr;
    Reaper reaper_;
    double paused_ = 0; // seconds spent stopped
};

} // namespace

Outcome run_all(const Work &work, int jobs, int stop_fd,
                const std::function<void(std::size_t, Run &&)> &finished, const Wanted &wanted, const Skip &skip)
{
    const std::size_t places = std::max<std::size_t>(1, std::min(work.steps, static_cast<std::size_t>(std::max(jobs, 1))));
    // This process is the subreaper of the keepers, so that nothing of a
    // lost keeper escapes it; a child it inherited is left alone.
    std::vector<pid_t> inherited = children();
    Outcome o;
    if (Status e = adopt_orphans()) {
        o.error = e;
        return o;
    }
    ProcessKeepers keepers(work, places, stop_fd, std::move(inherited));
    if (Status e = keepers.map()) {
        o.error = Error{"cannot start a keeper process: " + e->what, e->code};
        return o;
    }
    return run_steps(keepers, places, work.steps, finished, wanted, skip);
}
