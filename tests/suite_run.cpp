// One program's run, with a real process: what only the kernel can show of
// the capture and of the end of what a program leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "run.h"
#include "spawn.h"
#include "tree.h"

namespace {

// A script in a folder of its own, removed with it.
class Script {
public:
    explicit Script(const char *text)
    {
        char dir[] = "/tmp/suite-run-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            ADD_FAILURE() << "mkdtemp";
        dir_ = dir;
        path_ = dir_ + "/program";
        std::FILE *f = std::fopen(path_.c_str(), "w");
        if (f == nullptr || std::fputs(text, f) < 0 || std::fclose(f) != 0 || chmod(path_.c_str(), 0755) != 0)
            ADD_FAILURE() << "cannot write " << path_;
    }
    ~Script()
    {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    Script(const Script &) = delete;
    Script &operator=(const Script &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

// A program that writes more than is kept and leaves a process behind: its
// output is cut at the limit, the process is found and ended, and ending it
// says, as it goes, that the run goes on.
TEST(Process, OutputIsCutAtItsLimitAndWhatIsLeftIsEnded)
{
    ASSERT_FALSE(adopt_orphans());
    const Script program("#!/bin/sh\nsleep 30 &\nyes | head -c 100000\n");
    const std::vector<std::string> no_runner;
    alignas(16) char stack[64 << 10];
    RunContext context{signals_to_reset(), stack, open("/dev/null", O_RDONLY | O_CLOEXEC), {}};
    int ticks = 0;
    Stops stops;
    stops.alive = [&ticks] { ++ticks; };
    ::Run r;
    ASSERT_FALSE(run(Launch{program.path(), &no_runner}, 10, stops, context, r));
    EXPECT_EQ(r.end, ::Run::End::exited);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.size(), capture_limit);
    EXPECT_TRUE(r.out_cut);
    EXPECT_EQ(r.out.substr(0, 4), "y\ny\n");
    EXPECT_EQ(r.left_running, 1);
    EXPECT_GE(ticks, 1);
    EXPECT_LT(r.usage.wall, 5);
}

// A vfork's parent waits, uninterruptibly, for its child to exec; if the
// child is stopped first, the parent never shows stopped.  Freezing a tree
// that holds one takes a look or two, not a thousand.
TEST(Tree, AVforkParentHeldByItsStoppedChildDoesNotHoldTheFreeze)
{
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        if (vfork() == 0) {
            kill(getpid(), SIGSTOP);
            _exit(0);
        }
        _exit(0);
    }
    // Until the child stops, holding its parent in the vfork.
    pid_t child = 0;
    const std::string list = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    for (int i = 0; i < 5000 && child == 0; ++i) {
        std::ifstream in(list);
        pid_t pid = 0;
        Proc p;
        if (in >> pid && read_proc(pid, p) && p.state == 'T')
            child = pid;
        usleep(1000);
    }
    ASSERT_NE(child, 0);
    int looks = 0;
    const std::vector<pid_t> stopped = freeze_tree(getpid(), {}, [&looks] { ++looks; });
    EXPECT_LE(looks, 3);
    EXPECT_NE(std::find(stopped.begin(), stopped.end(), parent), stopped.end());
    kill(child, SIGKILL);
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    waitpid(child, nullptr, 0); // handed to this process, its subreaper, if it had not ended first
}

} // namespace
