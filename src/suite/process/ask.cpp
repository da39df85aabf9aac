/*
 * Finds tools on PATH and asks each for one line of output before any program is checked. on_path
 * walks the PATH entries as a shell would. first_line starts the command through spawn with
 * standard input and error on /dev/null and standard output on a pipe. It reads that pipe under a
 * deadline, then reaps the child, killing it first only if the deadline passed.
 */
#include "ask.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "retry.h"
#include "run.h"
#include "spawn.h"

std::string on_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // The loop runs until at passes the end, so a trailing colon still yields one empty entry:
    // "a::b" gives "a", "", "b".
    for (size_t at = 0; at <= folders.size();) {
        const size_t colon = std::min(folders.find(':', at), folders.size());
        const std::string folder = folders.substr(at, colon - at);
        at = colon + 1;
        // An empty entry stands for the current folder.
        std::string candidate = folder.empty() ? "." : folder;
        candidate.append("/").append(name);
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

Status first_line(const std::vector<std::string> &words, double limit, std::string &line)
{
    // argv needs char pointers that are not const, so the words are copied into strings it may
    // point into.
    std::vector<std::string> copy = words;
    std::vector<char *> argv;
    argv.reserve(copy.size() + 1);
    for (std::string &w : copy)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return system_error("pipe");
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) {
        const Error e = system_error("open /dev/null");
        close(fds[0]);
        close(fds[1]);
        return e;
    }
    alignas(16) static char stack[64 << 10];
    const sigset_t reset = signals_to_reset();
    pid_t pid = -1;
    int exec_error = 0;
    Status spawned = spawn({argv.data(), false, null, fds[1], null, &reset, stack, nullptr, nullptr}, pid,
                                 exec_error);
    close(fds[1]);
    close(null);
    std::string out;
    const double deadline = now() + limit;
    bool late = false;
    if (!spawned && exec_error == 0) {
        char buf[512];
        for (;;) {
            pollfd p = {fds[0], POLLIN, 0};
            const double left = deadline - now();
            if (left <= 0) {
                late = true;
                break;
            }
            // Rounded up to whole milliseconds so that poll does not wake before the deadline: 0.4
            // ms left waits 1 ms. An interrupted poll leaves revents 0, and the loop goes round to
            // recompute what is left.
            if (poll(&p, 1, static_cast<int>(std::ceil(left * 1000))) < 0 && errno != EINTR)
                break;
            if (p.revents == 0)
                continue;
            const ssize_t n = retried([&] { return read(fds[0], buf, sizeof buf); });
            // Reading stops at end of file, on a read error, or once more than 4096 bytes are
            // held, so at most one 512-byte read past that is kept.
            if (n <= 0 || out.size() > 4096)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    if (pid > 0) {
        if (late)
            kill(pid, SIGKILL); // a child not yet reaped: it is there to kill
        // Without a kill, this waits for the child to end by itself.
        retried([&] { return waitpid(pid, nullptr, 0); });
    }
    if (spawned)
        return spawned;
    const std::string command = words.front() + (words.size() > 1 ? " " + words[1] : "");
    if (exec_error != 0)
        return Error{"cannot start " + command, exec_error};
    if (late)
    {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g s", limit);
        return Error{command + " did not answer within " + seconds};
    }
    // Output without a newline is the line as a whole.
    line = out.substr(0, out.find('\n'));
    if (line.empty())
        return Error{command + " printed nothing"};
    return std::nullopt;
}
