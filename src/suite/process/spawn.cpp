#include "spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

struct Child {
    const Spawn &s;
    int error; // errno of what failed before the exec, 0 while none did
};

// Runs in the new process, on its own stack but in the memory of the process
// that started it until the exec, as posix_spawn's child does: only system
// calls, no allocation, nothing that a signal handler could see half done.
int start_child(void *arg)
{
    Child &c = *static_cast<Child *>(arg);
    const Spawn &s = c.s;
    // Its own process group, so that its end can end whatever it started.
    if (setpgid(0, 0) != 0 || dup2(s.in, 0) < 0 || dup2(s.out, 1) < 0 || dup2(s.err, 2) < 0 ||
        (s.dir != nullptr && chdir(s.dir) != 0)) {
        c.error = errno;
        _exit(127);
    }
    // Every signal is blocked here (see spawn), so no handler runs before its
    // disposition is back at the default; then none is blocked.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(s.reset, sig) == 1)
            sigaction(sig, &dfl, nullptr); // fails only for a number that is no signal
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr); // cannot fail with a valid set
    char *const *environment = s.environment != nullptr ? s.environment : environ;
    if (s.search)
        execvpe(s.argv[0], s.argv, environment);
    else
        execve(s.argv[0], s.argv, environment);
    c.error = errno;
    _exit(127);
}

} // namespace

sigset_t signals_to_reset()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL)
            sigaddset(&set, sig);
    }
    return set;
}

// Starts the program with vfork's sharing of memory until the exec, which
// costs a fraction of a copy; unlike posix_spawn, the child's stack is made
// once, not mapped and unmapped for every program.
//
// The child shares this process's memory, errno and thread-local storage
// until it execs, while this process waits (CLONE_VFORK).  That is sound
// because the process that calls this has one thread, and because every
// signal is blocked across the clone: no handler of this process (it has
// none of its own, but a sanitizer installs some) can run in the child on
// shared memory.  The child sets errno, which this process reads only where
// clone itself failed.
Status spawn(const Spawn &s, pid_t &pid, int &exec_error)
{
    Child c{s, 0};
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    if (sigprocmask(SIG_SETMASK, &all, &old) != 0)
        return system_error("sigprocmask");
    pid = clone(start_child, s.stack.data() + s.stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &c);
    const int e = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr); // old came from the call above, so it is valid
    exec_error = pid < 0 ? 0 : c.error;
    if (pid < 0)
        return Error{"clone", e};
    return std::nullopt;
}

std::string interpreter_of(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd); // read-only: nothing to lose
    if (n < 2 || buf[0] != '#' || buf[1] != '!')
        return "";
    std::string line(buf + 2, static_cast<size_t>(n) - 2);
    line.resize(std::min(line.size(), line.find('\n')));
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    return line.substr(start, line.find_first_of(" \t", start) - start);
}
