// What suite reads from a program's file before it runs it: which processor
// it is for, whether its symbols name a main to count from, whether it was
// built with a sanitizer that a counter cannot run, how many bytes of code
// it holds, and a digest of all that decides how it runs.
#ifndef SUITE_PROGRAM_FILE_H
#define SUITE_PROGRAM_FILE_H

#include <cstdint>
#include <optional>
#include <string>

struct ProgramFile {
    bool found = false;      // a regular file suite could open
    bool elf = false;        // an ELF file whose headers suite could read
    unsigned machine = 0;    // its e_machine: EM_X86_64, EM_RISCV, ...
    bool wide = false;       // 64-bit (ELFCLASS64)
    bool has_main = false;   // a defined function named main among its symbols
    std::string interpreter; // the loader a dynamically linked program names: "/lib/ld-linux-riscv64-lp64d.so.1"
    std::string sanitizer;   // "AddressSanitizer", "ThreadSanitizer" or "MemorySanitizer"; empty for none
    std::optional<std::uint64_t> code_size; // the bytes of its executable sections
    // SHA-256, in hex, of everything loaded that decides how it runs: the
    // header's processor, type and entry, and each loaded section's name,
    // place, flags and contents, leaving out notes (a build id), and so
    // whatever is not loaded (.comment, debug information, the symbol
    // table).  The same code built twice, with -g or stripped, has the same
    // digest; empty where the file is no ELF program.
    std::string digest;
};

// What of a program's file to read beyond its headers and code size: its
// symbols (for has_main and sanitizer), and the digest of its code, which
// hashes all it loads.
struct Reading {
    bool symbols = true;
    bool digest = true;
};

// Reads what it can of the file at path; a file that is missing or
// unreadable comes back not found, one that is no ELF with elf false.
ProgramFile read_program(const std::string &path, Reading what = {});

// Which processor the file at path is for, from its ELF header alone:
// found, elf, machine and wide; the rest is left empty.
ProgramFile read_processor(const std::string &path);

// The processor an e_machine names, as people name it: "x86-64", "RISC-V",
// "AArch64"; "machine 1234" for one suite does not know.
std::string machine_name(unsigned machine, bool wide);
// Its short name, as toolchains and QEMU name it: "x86_64", "riscv64",
// "aarch64"; "machine-1234" for one suite does not know.
std::string machine_key(unsigned machine, bool wide);

#endif
