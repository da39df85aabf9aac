// Programs for another processor, run under QEMU's user-mode emulator
// (qemu-riscv64, qemu-aarch64, ...), and the guest instructions a program
// executes counted there by suite's own plugin: from its main on, or the
// whole process where a program of the check has no main, each function's
// own part named from the program's symbols.  The count depends on QEMU's
// version, the plugin, the processor and its model, which every JSON
// report records; counts made otherwise are not compared.
#ifndef SUITE_QEMU_H
#define SUITE_QEMU_H

#include <memory>
#include <string>
#include <vector>

#include "launcher.h"

// The emulator a processor's programs run under.
struct Emulator {
    std::string program; // its name: "qemu-riscv64"
    std::string path;    // where it was found on PATH
    std::string version; // its own words: "7.2.15 (Debian 1:7.2+dfsg-7+deb12u18)"
    // The command that starts a program under it, before the program:
    // its path, and for programs linked dynamically where their C library
    // lies: "-L" and QEMU_LD_PREFIX where set, else Debian's folder for the
    // processor's, /usr/riscv64-linux-gnu, where it is installed.
    std::vector<std::string> command;
    std::string root;           // that folder, or empty
    std::string libc_package;   // Debian's package of the processor's C library: "libc6-riscv64-cross"
};

// The processor suite runs on, as an ELF file's e_machine names it.
unsigned host_machine();

// Finds the emulator for programs of the processor (an e_machine, 64-bit
// or not) on PATH; an error that says which package holds it, or that
// suite knows of none.
Status find_emulator(unsigned machine, bool wide, Emulator &into);

// Starts each program under the emulator, with QEMU's -cpu where cpu is
// not empty.
std::unique_ptr<Launcher> emulated_launcher(const Emulator &emulator, const std::string &cpu);

// Counts under the emulator with suite's plugin, written out into a folder
// of suite's own; cpu, where not empty, is QEMU's -cpu (a model and its
// extensions, "rv64,v=true").
Status qemu_counter(const Emulator &emulator, const std::string &cpu, std::unique_ptr<Launcher> &into);

// The count the plugin wrote, and each function's own part of it: from
// main where from_main, else whole; an error that says what is wrong with
// the file, or that main never began.
Status parse_qemu_count(const std::string &text, bool from_main, Counted &into);

// A launcher for each processor: programs for the host's to the first,
// those for another to the launcher given for its processor_key, as their
// files say.
std::unique_ptr<Launcher> by_processor(std::unique_ptr<Launcher> host,
                                       std::map<unsigned, std::unique_ptr<Launcher>> others);

#endif
