#include "callgrind.h"

#include <dirent.h>
#include <elf.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "ask.h"
#include "count_folder.h"

namespace {

// The processor's features that glibc picks its string routines by.
std::string processor_features()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("flags")) {
            std::string kept;
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string w; words >> w;)
                for (const char *f : {"sse4_2", "avx", "avx2", "avx512f", "avx512bw", "bmi2", "erms", "fsrm"})
                    if (w == f)
                        kept += (kept.empty() ? "" : " ") + w;
            return kept;
        }
    return "";
}

class Callgrind final : public Launcher {
public:
    Status start()
    {
        const std::string valgrind = on_path("valgrind");
        if (valgrind.empty())
            return Error{"--count instructions needs valgrind, which is not on PATH (Debian's package valgrind)", 0,
                         "Install it, or check without --count."};
        if (Status e = first_line({valgrind, "--version"}, 30, conditions_.counter))
            return Error{"valgrind, which --count instructions needs, does not say its version: " + e->message()};
        // glibc picks its string routines by the processor's features, and
        // valgrind shows programs a processor of its own: the baseline's
        // routines, pinned, count the same on any x86-64.
        environment_ = {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2"};
        conditions_.environment = environment_.front();
        conditions_.libc = gnu_get_libc_version();
        conditions_.processor = processor_features();
        conditions_.tool = "callgrind --toggle-collect=main";
        for (bool from_main : {true, false}) {
            std::vector<std::string> &words = runner_[from_main ? 1 : 0];
            words = {valgrind, "--tool=callgrind", "--callgrind-out-file=callgrind.%p", "--log-file=valgrind.%p"};
            if (from_main)
                words.emplace_back("--toggle-collect=main");
        }
        return folder_.make();
    }

    Launch launch(const std::string &path, std::size_t cell, const ProgramFile &file, bool from_main) override
    {
        Launch l{path, &runner_[from_main ? 1 : 0], folder_.cell(cell), "./program", &environment_};
        // What valgrind cannot run is known from the file.
        if (!file.sanitizer.empty())
            l.unprepared = "valgrind cannot run programs built with " + file.sanitizer;
        else if (file.elf && file.machine != EM_X86_64 && file.machine != EM_386)
            l.unprepared = "valgrind here runs x86-64 programs, and this one is for " +
                           machine_name(file.machine, file.wide);
        if (l.unprepared.empty())
            l.unprepared = folder_.ready(cell, path);
        return l;
    }

    Measured measure(std::size_t cell, const Run &r) override
    {
        Measured m;
        if (!started(r.end))
            return m;
        const std::string folder = folder_.cell(cell) + "/";
        std::string log;
        std::string text;
        take_file(folder + "valgrind." + std::to_string(r.pid), log);
        const bool wrote = take_file(folder + "callgrind." + std::to_string(r.pid), text);
        // valgrind stops a program at an instruction it does not know, as
        // if the program had crashed: its bytes, and where.
        if (const size_t at = log.find("unhandled instruction bytes:"); at != std::string::npos) {
            std::string bytes = log.substr(at, log.find('\n', at) - at);
            if (const size_t where = log.find("Unrecognised instruction at address"); where != std::string::npos)
                bytes += "; " + log.substr(where, log.find('\n', where) - where);
            m.unmeasured = "valgrind stopped at an instruction it does not know: " + bytes;
            return m;
        }
        if (!wrote) {
            // A program killed outright takes valgrind with it; one that
            // ended by itself was never counted.
            if (r.end == Run::End::exited)
                m.unmeasured = "valgrind did not count it: " + valgrind_says(log, r.err);
            return m;
        }
        Counted c;
        if (Status e = parse_callgrind(text, c))
            m.unmeasured = "callgrind's count could not be read: " + e->what;
        else
            m.counted = std::move(c);
        return m;
    }

    const CountConditions *counting() const override { return &conditions_; }

private:
    CountFolder folder_;
    CountConditions conditions_;
    std::vector<std::string> environment_;
    std::vector<std::string> runner_[2]; // by whether counted from main
};

} // namespace

Status callgrind_counter(std::unique_ptr<Launcher> &into)
{
    auto counter = std::make_unique<Callgrind>();
    if (Status e = counter->start())
        return e;
    into = std::move(counter);
    return std::nullopt;
}

std::string valgrind_says(const std::string &log, const std::string &err)
{
    constexpr size_t most = 3;
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line) && lines.size() < most;) {
        // "==123== text": the text.
        if (line.starts_with("==")) {
            const size_t close = line.find("== ", 2);
            line = close == std::string::npos ? "" : line.substr(close + 3);
        }
        for (const char *banner : {"Callgrind, ", "Copyright ", "Using Valgrind", "Command: ", "Parent PID: ",
                                   "For interactive control"})
            if (line.starts_with(banner))
                line.clear();
        if (line.find_first_not_of(" \t") != std::string::npos)
            lines.push_back(line);
    }
    // Before it has its log, valgrind writes on the run's standard error.
    std::istringstream e(lines.empty() ? err : "");
    for (std::string line; lines.size() < most && std::getline(e, line);)
        if (!line.empty())
            lines.push_back(line);
    if (lines.empty())
        return "it wrote no count, and said nothing";
    std::string t;
    for (const std::string &l : lines)
        t += (t.empty() ? "" : "; ") + l;
    return t;
}

Status parse_callgrind(const std::string &text, Counted &into)
{
    // Names are compressed: "fn=(12) name" the first time, "fn=(12)" after,
    // for the functions that costs are of (fn) and that calls go to (cfn)
    // alike.  A cost line after a "calls=" line is the call's inclusive
    // cost, which is not the caller's own.  Positions (a line, or an
    // address and a line) come before the costs, each a number, "+N" or
    // "-N" relative to the last, or "*" for the same.
    std::map<std::string, std::string> names;
    Counted count;
    std::optional<double> total;
    double own = 0;
    size_t positions = 1;
    bool events = false;
    std::string function;
    bool after_call = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        auto name_of = [&](const std::string &rest) {
            if (!rest.starts_with("("))
                return rest;
            const size_t close = rest.find(')');
            if (close == std::string::npos)
                return rest;
            const std::string id = rest.substr(0, close + 1);
            const std::string name = close + 2 <= rest.size() ? rest.substr(close + 2) : "";
            if (!name.empty())
                names[id] = name;
            return names[id];
        };
        if (line.starts_with("positions:")) {
            std::istringstream words(line.substr(10));
            positions = 0;
            for (std::string w; words >> w;)
                ++positions;
        } else if (line.starts_with("events:")) {
            events = true;
        } else if (line.starts_with("fn=")) {
            function = name_of(line.substr(3));
        } else if (line.starts_with("cfn=")) {
            name_of(line.substr(4));
        } else if (line.starts_with("calls=")) {
            after_call = true;
        } else if (line.starts_with("summary:") || line.starts_with("totals:")) {
            char *end = nullptr;
            const double n = std::strtod(line.c_str() + line.find(':') + 1, &end);
            if (end == line.c_str() + line.find(':') + 1)
                return Error{"a " + line.substr(0, line.find(':')) + " line without a count"};
            total = n;
        } else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) != 0 || line[0] == '+' ||
                                     line[0] == '-' || line[0] == '*')) {
            if (!after_call) {
                std::istringstream words(line);
                std::string position;
                for (size_t i = 0; i < positions; ++i)
                    words >> position;
                double cost = 0;
                if (words >> cost) {
                    count.functions[function] += cost;
                    own += cost;
                }
            }
            after_call = false;
        }
    }
    if (!events)
        return Error{"no events: line, so not a callgrind file"};
    // A file without totals counts what its functions executed.
    count.instructions = total.value_or(own);
    into = std::move(count);
    return std::nullopt;
}
