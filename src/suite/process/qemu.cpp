/*
 * Finds QEMU's user-mode emulators for other processors and builds launchers that start programs
 * under them, either plainly or counting their instructions with a plugin carried inside suite.
 * find_emulator takes the first matching row of the known table, checks PATH, asks the emulator
 * its version and builds its command, adding -L where a C library folder is found. QemuCounter's
 * start must succeed before any launch: it writes the plugin into a fresh folder and builds one
 * command line for counting from main and one for counting whole. Each launch records per cell how
 * it counts, so that measure can later read that cell's count.<pid> file and hand it to
 * parse_qemu_count. ByProcessor sends each program to the host's launcher or to the one for its
 * processor, and remembers per cell which launcher it used, so that measure goes to the same one.
 */
#include "qemu.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "ask.h"
#include "count_folder.h"

namespace {

// The plugin's bytes, built with suite and carried in it.
const unsigned char plugin_bytes[] = {
#include "count_plugin.inc"
};

// What the plugin counts by, and what a count made by another is not
// comparable with: raised whenever what it counts changes.
constexpr const char *plugin_name = "suite-count 1";

// The processors suite knows an emulator for: e_machine and width, and
// QEMU's program.  Those whose emulator depends on the byte order as well
// (MIPS, PowerPC) are run with a --runner that names it.
// Debian's C library for a processor, for programs linked dynamically,
// lies in /usr/<triple> (none for this machine's, whose is the system's).
struct Known {
    unsigned machine;
    bool wide;
    // A null triple means no cross C library folder is looked for; a null libc_package means no
    // package is named in the loader error.
    const char *program;
    const char *triple;
    const char *libc_package;
};
// Searched in order by find_emulator; each machine and width pair appears once, so the first row
// that matches is the only one.
constexpr Known known[] = {
    {EM_RISCV, true, "qemu-riscv64", "riscv64-linux-gnu", "libc6-riscv64-cross"},
    {EM_RISCV, false, "qemu-riscv32", "riscv32-linux-gnu", nullptr},
    {EM_AARCH64, true, "qemu-aarch64", "aarch64-linux-gnu", "libc6-arm64-cross"},
    {EM_ARM, false, "qemu-arm", "arm-linux-gnueabihf", "libc6-armhf-cross"},
    {EM_X86_64, true, "qemu-x86_64", nullptr, nullptr},
    {EM_386, false, "qemu-i386", nullptr, nullptr},
    {EM_S390, true, "qemu-s390x", "s390x-linux-gnu", "libc6-s390x-cross"},
};

// Why QEMU cannot start the program, where that is known beforehand: a
// program linked dynamically whose loader is not where QEMU looks for it.
std::string cannot_load(const Emulator &e, const ProgramFile &file)
{
    // An empty interpreter means a static program, with nothing to check. Otherwise the loader is
    // looked for under the root, or as it stands when the root is empty: "/usr/riscv64-linux-gnu"
    // + "/lib/ld-linux-riscv64-lp64d.so.1".
    if (file.interpreter.empty() || access((e.root + file.interpreter).c_str(), F_OK) == 0)
        return "";
    std::string t = e.program + " cannot load it: it is linked dynamically, and its loader " + file.interpreter +
                    " is not " + (e.root.empty() ? "here" : "under " + e.root) + "; install its C library";
    if (!e.libc_package.empty())
        t += " (Debian's " + e.libc_package + ")";
    return t + ", or set QEMU_LD_PREFIX to where it is, or link it statically";
}

class Emulated final : public Launcher {
public:
    // runner_ is the emulator's own command, with -cpu and the model appended where one is given.
    Emulated(const Emulator &emulator, const std::string &cpu) : emulator_(emulator), runner_(emulator.command)
    {
        if (!cpu.empty())
            runner_.insert(runner_.end(), {"-cpu", cpu});
    }

    // Emulated only runs programs: it ignores the cell and from_main, and its measure gives back
    // an empty Measured.
    Launch launch(const std::string &path, std::size_t, const ProgramFile &file, bool) override
    {
        // QEMU would read a relative -x/NAME as an option.
        Launch l{path.starts_with('-') ? "./" + path : path, &runner_};
        // A non-empty unprepared makes the run end as unprepared without anything being started.
        l.unprepared = cannot_load(emulator_, file);
        return l;
    }

    Measured measure(std::size_t, const Run &) override { return {}; }

private:
    Emulator emulator_;
    std::vector<std::string> runner_;
};

// A C++ symbol as people read it, as callgrind shows it: "f(int*)" for
// "_Z1fPi"; any other name as it is.
std::string readable(const std::string &symbol)
{
    if (!symbol.starts_with("_Z"))
        return symbol;
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, or null with a non-zero status; freeing null is
    // harmless, and on failure the mangled name is kept.
    char *name = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string text = status == 0 && name != nullptr ? name : symbol;
    std::free(name);
    return text;
}

// "qemu-riscv64 version 7.2.15 (Debian 1:7.2+dfsg-7+deb12u18)": what
// follows "version ".
std::string version_of(const std::string &line)
{
    const size_t at = line.find("version ");
    // 8 is the length of "version "; a line without it is returned whole.
    return at == std::string::npos ? line : line.substr(at + 8);
}

class QemuCounter final : public Launcher {
public:
    QemuCounter(const Emulator &emulator, const std::string &cpu) : emulator_(emulator), cpu_(cpu) {}

    Status start()
    {
        if (Status e = folder_.make())
            return e;
        plugin_ = folder_.path() + "/suite-count.so";
        // O_EXCL fails if the file is already there, so the plugin is written only into the new
        // folder; mode 0500 lets the owner read it and load it.
        const int fd = open(plugin_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0500);
        if (fd < 0)
            return system_error("cannot write the counting plugin to " + plugin_);
        size_t done = 0;
        // Loops over short writes; a write that returns zero counts as a failure, so the loop
        // cannot spin.
        while (done < sizeof plugin_bytes) {
            const ssize_t n = write(fd, plugin_bytes + done, sizeof plugin_bytes - done);
            if (n <= 0) {
                close(fd);
                return system_error("cannot write the counting plugin to " + plugin_);
            }
            done += static_cast<size_t>(n);
        }
        if (close(fd) != 0)
            return system_error("cannot write the counting plugin to " + plugin_);
        conditions_.counter = emulator_.program + " " + emulator_.version;
        conditions_.tool = plugin_name;
        // A program linked statically carries its C library; one linked
        // dynamically loads this machine's.
        conditions_.libc = gnu_get_libc_version();
        conditions_.environment = "";
        conditions_.processor = cpu_.empty() ? "QEMU's default model" : "-cpu " + cpu_;
        // Builds runner_[1] with from=main and runner_[0] without it. Both have the plugin write
        // out=count.%p, which measure reads back as count.<pid> in the run's folder.
        for (bool from_main : {true, false}) {
            std::vector<std::string> &words = runner_[from_main ? 1 : 0];
            words = emulator_.command;
            if (!cpu_.empty())
                words.insert(words.end(), {"-cpu", cpu_});
            words.insert(words.end(), {"-plugin", plugin_ + ",out=count.%p" + (from_main ? ",from=main" : "")});
        }
        return std::nullopt;
    }

    Launch launch(const std::string &path, std::size_t cell, const ProgramFile &file, bool from_main) override
    {
        // Kept so that measure parses this cell's count with the same from_main that its command
        // line used.
        from_main_[cell] = from_main;
        // The program runs as ./program in its cell's folder, with the empty environment_, so no
        // variables reach it.
        Launch l{path, &runner_[from_main ? 1 : 0], folder_.cell(cell), "./program", &environment_};
        // The sanitizer is checked first, then the loader; only when both pass is the cell's
        // folder made ready.
        if (!file.sanitizer.empty())
            l.unprepared = "QEMU cannot run programs built with " + file.sanitizer;
        else if (l.unprepared = cannot_load(emulator_, file); l.unprepared.empty())
            l.unprepared = folder_.ready(cell, path);
        return l;
    }

    Measured measure(std::size_t cell, const Run &r) override
    {
        Measured m;
        // A run that never started has no count and no complaint.
        if (!started(r.end))
            return m;
        std::string text;
        if (!take_file(folder_.cell(cell) + "/count." + std::to_string(r.pid), text)) {
            // Killed outright, QEMU writes nothing; one that ended by
            // itself was never counted.
            if (r.end == Run::End::exited)
                m.unmeasured = emulator_.program + " wrote no count: " + says(r.err);
            return m;
        }
        Counted c;
        // at() requires that this cell was launched through this counter.
        if (Status e = parse_qemu_count(text, from_main_.at(cell), c))
            m.unmeasured = "the count under " + emulator_.program + " could not be read: " + e->what;
        else
            m.counted = std::move(c);
        return m;
    }

    const CountConditions *counting() const override { return &conditions_; }

private:
    // QEMU's own words, where it could not run the program.
    static std::string says(const std::string &err)
    {
        std::istringstream in(err);
        std::string first;
        std::getline(in, first);
        // Only the first line of QEMU's standard error is quoted.
        return first.empty() ? "it said nothing" : first;
    }

    Emulator emulator_;
    std::string cpu_;
    CountFolder folder_;
    std::string plugin_;
    CountConditions conditions_;
    const std::vector<std::string> environment_{};
    std::vector<std::string> runner_[2]; // by whether counted from main
    std::map<std::size_t, bool> from_main_; // how each cell is counted, as its launch said
};

class ByProcessor final : public Launcher {
public:
    ByProcessor(std::unique_ptr<Launcher> host, std::map<unsigned, std::unique_ptr<Launcher>> others)
        : host_(std::move(host)), others_(std::move(others))
    {
    }

    Launch launch(const std::string &path, std::size_t cell, const ProgramFile &file, bool from_main) override
    {
        Launcher &l = for_file(file);
        // Recorded so that measure goes to the same launcher as the launch did.
        used_[cell] = &l;
        return l.launch(path, cell, file, from_main);
    }

    Measured measure(std::size_t cell, const Run &r) override
    {
        const auto at = used_.find(cell);
        // A cell that never came through launch goes to the host's launcher.
        return (at == used_.end() ? *host_ : *at->second).measure(cell, r);
    }

    // Where it counts: the first counter's conditions.
    const CountConditions *counting() const override
    {
        if (const CountConditions *c = host_->counting())
            return c;
        // Others are tried in ascending key order, since they are held in a std::map.
        for (const auto &[machine, l] : others_)
            if (const CountConditions *c = l->counting())
                return c;
        return nullptr;
    }

    const CountConditions *counting_for(unsigned processor) const override
    {
        const auto at = others_.find(processor);
        // A processor with no launcher of its own is counted as the host counts.
        return at == others_.end() ? host_->counting() : at->second->counting();
    }

private:
    Launcher &for_file(const ProgramFile &file)
    {
        // A file that is not ELF, or one whose processor key has no launcher, goes to the host.
        if (file.elf)
            if (const auto at = others_.find(processor_key(file.machine, file.wide)); at != others_.end())
                return *at->second;
        return *host_;
    }

    std::unique_ptr<Launcher> host_;
    std::map<unsigned, std::unique_ptr<Launcher>> others_;
    std::map<std::size_t, Launcher *> used_;
};

} // namespace

// Gives EM_NONE on any host not listed here.
unsigned host_machine()
{
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__riscv)
    return EM_RISCV;
#elif defined(__i386__)
    return EM_386;
#else
    return EM_NONE;
#endif
}

Status find_emulator(unsigned machine, bool wide, Emulator &into)
{
    for (const Known &k : known) {
        if (k.machine != machine || k.wide != wide)
            continue;
        Emulator e;
        e.program = k.program;
        e.path = on_path(k.program);
        if (e.path.empty())
            return Error{"programs for " + machine_name(machine, wide) + " run under " + e.program +
                             ", which is not on PATH (Debian's package qemu-user)",
                         0, "Install it, or give a --runner that runs them."};
        std::string line;
        if (Status err = first_line({e.path, "--version"}, 30, line))
            return Error{e.program + " does not say its version: " + err->message()};
        e.version = version_of(line);
        e.command = {e.path};
        // The prefix the user set QEMU, said on its command line, since a
        // counted program runs with an empty environment; else Debian's.
        const char *prefix = std::getenv("QEMU_LD_PREFIX");
        // An empty QEMU_LD_PREFIX is treated as unset.
        std::string root = prefix != nullptr && *prefix != '\0' ? prefix : "";
        // Debian's folder is used only when no prefix is set, the row has a triple, and the folder
        // can be searched (X_OK).
        if (root.empty() && k.triple != nullptr && access(("/usr/" + std::string(k.triple)).c_str(), X_OK) == 0)
            root = "/usr/" + std::string(k.triple);
        // -L comes straight after the path, ahead of the -cpu and -plugin words that the launchers
        // append later.
        if (!root.empty())
            e.command.insert(e.command.end(), {"-L", root});
        e.root = root;
        e.libc_package = k.libc_package != nullptr ? k.libc_package : "";
        into = std::move(e);
        return std::nullopt;
    }
    return Error{"suite knows of no emulator for programs for " + machine_name(machine, wide), 0,
                 "Give a --runner that runs them."};
}

std::unique_ptr<Launcher> emulated_launcher(const Emulator &emulator, const std::string &cpu)
{
    return std::make_unique<Emulated>(emulator, cpu);
}

Status qemu_counter(const Emulator &emulator, const std::string &cpu, std::unique_ptr<Launcher> &into)
{
    auto counter = std::make_unique<QemuCounter>(emulator, cpu);
    if (Status e = counter->start())
        return e;
    into = std::move(counter);
    return std::nullopt;
}

Status parse_qemu_count(const std::string &text, bool from_main, Counted &into)
{
    std::istringstream in(text);
    std::string line;
    // The first line must equal plugin_name exactly, so a count made by a different plugin is
    // refused.
    if (!std::getline(in, line) || line != plugin_name)
        return Error{"it does not begin \"" + std::string(plugin_name) + "\""};
    Counted c;
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> main;
    bool main_said = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "error") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            return Error{"the plugin ran out: " + rest};
        }
        if (what == "total" || what == "main" || what == "fn") {
            std::string number;
            words >> number;
            // "main -" says that main never began. It still counts as main being reported, but
            // leaves main unset.
            if (what == "main" && number == "-") {
                main_said = true;
                continue;
            }
            char *end = nullptr;
            const std::uint64_t n = std::strtoull(number.c_str(), &end, 10);
            // An empty count or one with trailing characters is refused.
            if (number.empty() || *end != '\0')
                return Error{"a " + what.append(" line without a count: ").append(line)};
            if (what == "total") {
                total = n;
            } else if (what == "main") {
                main = n;
                main_said = true;
            } else {
                std::string name;
                std::getline(words >> std::ws, name);
                // Lines whose demangled names are equal are summed under one key, and "?" is filed
                // under "(no symbol)".
                c.functions[name == "?" ? "(no symbol)" : readable(name)] += static_cast<double>(n);
            }
        }
    }
    // A file lacking either its total line or any main line is taken as truncated.
    if (!total || !main_said)
        return Error{"it was cut short"};
    if (from_main && !main)
        return Error{"the program ended before its main began"};
    // With "total 1000" and "main 800", the count is 800 from main and 1000 otherwise.
    c.instructions = static_cast<double>(from_main ? *main : *total);
    into = std::move(c);
    return std::nullopt;
}

std::unique_ptr<Launcher> by_processor(std::unique_ptr<Launcher> host,
                                       std::map<unsigned, std::unique_ptr<Launcher>> others)
{
    // With no other processors there is nothing to route, so the host's launcher is returned as it
    // is.
    if (others.empty())
        return host;
    return std::make_unique<ByProcessor>(std::move(host), std::move(others));
}
