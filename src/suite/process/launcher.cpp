/*
 * Compares and words count conditions, and gives the plain launcher, which starts programs without
 * counting them.
 */
#include "launcher.h"

#include <utility>

bool operator==(const CountConditions &a, const CountConditions &b)
{
    return a.counter == b.counter && a.tool == b.tool && a.libc == b.libc && a.environment == b.environment &&
           a.processor == b.processor;
}

// A counter name without " (" is kept whole, since find then gives npos.
std::string counter_words(const CountConditions &c)
{
    // QEMU's Debian version, in parentheses, is in the conditions.
    const std::string counter = c.counter.substr(0, c.counter.find(" ("));
    if (c.tool.starts_with("suite-count"))
        return counter + " with suite's plugin";
    // A tool "callgrind --toggle-collect=main" under "valgrind-3.19.0" gives "valgrind-3.19.0's
    // callgrind".
    return counter + "'s " + c.tool.substr(0, c.tool.find(' '));
}

std::string conditions_text(const CountConditions &c)
{
    std::string t = c.counter + " " + c.tool + ", glibc " + c.libc;
    // Empty environment and processor are left out, so only counter, tool and glibc show.
    for (const std::string *more : {&c.environment, &c.processor})
        if (!more->empty())
            t += ", " + *more;
    return t;
}

namespace {

class Plain final : public Launcher {
public:
    explicit Plain(std::vector<std::string> runner) : runner_(std::move(runner)) {}

    // The launch points at runner_, so this launcher must outlive every launch it returns.
    Launch launch(const std::string &path, std::size_t, const ProgramFile &, bool) override
    {
        // A runner would read a relative -x/NAME as an option.
        return {path.starts_with('-') ? "./" + path : path, &runner_};
    }

    // No count and an empty unmeasured: the run counts as measured.
    Measured measure(std::size_t, const Run &) override { return {}; }

private:
    const std::vector<std::string> runner_;
};

} // namespace

std::unique_ptr<Launcher> plain_launcher(std::vector<std::string> runner)
{
    return std::make_unique<Plain>(std::move(runner));
}
