/*
 * Reads the ELF header of each program a live build checks and gives the build the processor of
 * the first ELF program found, refusing a build whose programs name two processors; runs_natively
 * tells whether a processor's programs run on this host as they are.
 */
#include "processors.h"

#include <elf.h>

#include "program_file.h"
#include "qemu.h"

Status read_processors(Plan &plan)
{
    for (Build &b : plan.builds) {
        if (b.stored)
            continue;
        const Contract *first = nullptr;
        for (const Contract *c : plan.programs) {
            // A build at "/" gives "/name" rather than "//name".
            const std::string path = (b.dir == "/" ? "" : b.dir) + "/" + c->name;
            const ProgramFile f = read_processor(path);
            if (!f.elf)
                continue;
            // The first ELF program fixes the build's machine, width and target; each later one
            // must match both machine and width.
            if (first == nullptr) {
                first = c;
                b.machine = f.machine;
                b.wide = f.wide;
                b.target = machine_key(f.machine, f.wide);
            } else if (f.machine != b.machine || f.wide != b.wide) {
                return Error{b.label + " mixes programs for two processors: " + first->name + " is for " +
                                 machine_name(b.machine, b.wide) + ", " + c->name + " for " +
                                 machine_name(f.machine, f.wide),
                             0, "Check each processor's programs from a folder of their own."};
            }
        }
    }
    return std::nullopt;
}

bool runs_natively(unsigned machine)
{
    const unsigned host = host_machine();
    // A 32-bit x86 program also runs natively on an x86-64 host.
    return machine == host || (host == EM_X86_64 && machine == EM_386);
}
