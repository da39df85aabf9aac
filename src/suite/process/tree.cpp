#include "tree.h"

#include "retry.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A decimal number at s, as /proc writes them.
bool parse_pid(const char *&s, pid_t &pid)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s || errno != 0 || v <= 0 || v > INT_MAX)
        return false;
    s = end;
    pid = static_cast<pid_t>(v);
    return true;
}

// The whole of a small file of /proc; false when it cannot be opened, as
// when its process has gone.
bool slurp(const char *path, std::string &into)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    into.clear();
    char buf[4096];
    for (ssize_t got = 0; (got = retried([&] { return read(fd, buf, sizeof buf); })) > 0;)
        into.append(buf, static_cast<size_t>(got));
    close(fd); // read-only: nothing to lose
    return true;
}

// Every process of the machine that /proc shows.
std::vector<Proc> processes()
{
    std::vector<Proc> v;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return v;
    while (const dirent *e = readdir(proc)) {
        const char *name = e->d_name;
        Proc p;
        if (parse_pid(name, p.pid) && *name == '\0' && read_proc(p.pid, p))
            v.push_back(p);
    }
    closedir(proc); // read-only: nothing to lose
    return v;
}

bool contains(const std::vector<pid_t> &v, pid_t pid)
{
    return std::find(v.begin(), v.end(), pid) != v.end();
}

bool stopped_state(char state)
{
    return state == 'T' || state == 't';
}

bool ended_state(char state)
{
    return state == 'Z' || state == 'X';
}

} // namespace

bool read_proc(pid_t pid, Proc &p)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::string text;
    if (!slurp(path, text))
        return false;
    // "pid (comm) state ppid ...", where comm may hold anything.
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos || text.size() < paren + 4)
        return false;
    const char *s = text.c_str() + paren + 4;
    p.pid = pid;
    p.state = text[paren + 2];
    // The first process has no parent.
    if (!parse_pid(s, p.parent))
        p.parent = 0;
    return true;
}

bool is_stopped(pid_t pid)
{
    Proc p;
    return read_proc(pid, p) && stopped_state(p.state);
}

Status adopt_orphans()
{
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return system_error("prctl PR_SET_CHILD_SUBREAPER");
    return std::nullopt;
}

// The kernel lists the children in /proc/thread-self/children (the calling
// process has one thread); without that file, each process's parent in
// /proc tells them.
std::vector<pid_t> children()
{
    std::vector<pid_t> v;
    std::string text;
    if (slurp("/proc/thread-self/children", text)) {
        pid_t pid = 0;
        for (const char *s = text.c_str(); parse_pid(s, pid);)
            v.push_back(pid);
        return v;
    }
    const pid_t self = getpid();
    for (const Proc &p : processes())
        if (p.parent == self)
            v.push_back(p.pid);
    return v;
}

bool has_children(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(pid));
    std::string text;
    return slurp(path, text) && !text.empty();
}

bool has_ended(pid_t child)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

std::vector<pid_t> freeze_tree(pid_t root, const std::vector<pid_t> &spared, const Tick &tick)
{
    std::vector<pid_t> stopped;
    // A process with a stop pending forks no more: the kernel restarts a
    // fork that a signal comes to.  So sending every process of the tree
    // SIGSTOP, over again until a whole look finds none it had not sent it
    // to, leaves the tree still.  One that has it and is not stopped yet,
    // such as a vfork's parent waiting on a child stopped before its exec,
    // is sent it again, but does not hold the look.
    for (int round = 0; round < 1000; ++round) {
        const std::vector<Proc> all = processes();
        std::vector<pid_t> tree = {root};
        bool found = false;
        for (size_t i = 0; i < tree.size(); ++i)
            for (const Proc &p : all) {
                if (p.parent != tree[i] || contains(spared, p.pid))
                    continue;
                tree.push_back(p.pid);
                if (stopped_state(p.state) || ended_state(p.state) || kill(p.pid, SIGSTOP) != 0)
                    continue;
                if (!contains(stopped, p.pid)) {
                    found = true;
                    stopped.push_back(p.pid);
                }
            }
        if (tick)
            tick();
        if (!found)
            break;
    }
    return stopped;
}

Ended Reaper::end_children(const std::vector<pid_t> &spared, const std::vector<pid_t> &ended_before, const Tick &tick)
{
    // Those left alone before that have ended since are reaped now.
    std::erase_if(left_alone_, [](pid_t k) { return waitpid(k, nullptr, WNOHANG) == k; });
    Ended e;
    for (;;) {
        std::vector<pid_t> kids = children();
        std::erase_if(kids, [&](pid_t k) { return contains(spared, k) || contains(left_alone_, k); });
        for (pid_t k : kids)
            if (kill(k, SIGKILL) != 0 && errno == EPERM) {
                left_alone_.push_back(k);
                ++e.unendable;
                ++e.running;
            }
        int reaped = 0;
        for (pid_t k : kids) {
            if (contains(left_alone_, k))
                continue;
            int status = 0;
            if (retried([&] { return waitpid(k, &status, 0); }) != k)
                continue;
            ++reaped;
            // A process that had ended by itself, or had been killed before
            // it was swept, was not left running.
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && !contains(ended_before, k))
                ++e.running;
        }
        if (tick)
            tick();
        // Killing a child hands its own children to this process; go on
        // until none is left.
        if (reaped == 0)
            return e;
    }
}
