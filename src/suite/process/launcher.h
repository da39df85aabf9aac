// The one seam through which suite starts and measures a program: plainly,
// under a runner the user gave, or under a counter.  A launcher says how
// each cell's program is started (a Launch, which the keepers run) and, once
// a run is done, what it measured besides the kernel's account of it, or
// why it could not be measured.  The check decides from what it is handed
// and never starts a process; a new counter is one more launcher.
#ifndef SUITE_LAUNCHER_H
#define SUITE_LAUNCHER_H

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_file.h"
#include "error.h"
#include "run.h"

// What a count depends on, as every JSON report records it: counts made
// under other conditions are not compared.
struct CountConditions {
    std::string counter;     // "valgrind-3.19.0"
    std::string tool;        // "callgrind --toggle-collect=main"
    std::string libc;        // the C library's version, "2.36"
    std::string environment; // what each counted program is given, "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2"
    std::string processor;   // the processor's features that the C library chooses by, "avx2 avx512f erms"
};

bool operator==(const CountConditions &a, const CountConditions &b);

// The counter in a few words: "valgrind-3.19.0's callgrind",
// "qemu-riscv64 7.2.22 with suite's plugin".
std::string counter_words(const CountConditions &c);
// All of them in a line, as JUnit and the page show them.
std::string conditions_text(const CountConditions &c);

// What one counted run executed: in all, and each function itself.
struct Counted {
    double instructions = 0;
    std::map<std::string, double> functions; // by symbol name
};

// What a run measured beyond the kernel's account of it (Run::usage).
struct Measured {
    std::optional<Counted> counted;
    // Why suite could not measure the run, in the counter's or the
    // system's own words; empty where it did.  Such a run says nothing of
    // the program.
    std::string unmeasured;
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // How the program at path is started for the cell, counted from its
    // main where from_main, else whole.  A launch that cannot be prepared
    // carries the reason in its unprepared, and is not started.
    virtual Launch launch(const std::string &path, std::size_t cell, const ProgramFile &file, bool from_main) = 0;
    // What a run of that cell measured, once it is done.
    virtual Measured measure(std::size_t cell, const Run &run) = 0;
    // What the counts depend on, where it counts; none where it only starts.
    virtual const CountConditions *counting() const { return nullptr; }
    // The same for programs for a processor (as processor_key names it),
    // where another counter counts them.
    virtual const CountConditions *counting_for(unsigned) const { return counting(); }
};

// A processor as an e_machine and its width name it: RISC-V's 32-bit and
// 64-bit programs are for two.
constexpr unsigned processor_key(unsigned machine, bool wide)
{
    return machine << 1U | (wide ? 1U : 0U);
}

// Starts each program as it is, or as the last word of the runner's.
std::unique_ptr<Launcher> plain_launcher(std::vector<std::string> runner);

#endif
