// Which processor each build's programs are for, read from their ELF
// headers before anything runs: a folder of one processor's programs is
// run and counted as that processor's, a folder that mixes them is refused.
#ifndef SUITE_PROCESSORS_H
#define SUITE_PROCESSORS_H

#include "error.h"
#include "plan.h"

// Fills each live build's machine, wide and target from the files of the
// programs it checks; an error that names two programs for different
// processors in one folder.  A build with no ELF program among them (a
// folder of scripts, or none there) is of no known processor.
Status read_processors(Plan &plan);

// Whether programs for machine run here as they are: this processor's, or
// x86's on x86-64.
bool runs_natively(unsigned machine);

#endif
