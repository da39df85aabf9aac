// Where and under what a check ran, as every JSON report records it and a
// check read back is held against today's.
#ifndef SUITE_HOST_H
#define SUITE_HOST_H

#include <string>

#include "contract.h"

struct Machine {
    std::string name;      // the host's name, "localhost" where it has none
    std::string processor; // the model, as /proc/cpuinfo names it; empty where it does not
    long processors = 0;   // online
    std::string kernel;    // the release, as uname gives it
};

Machine this_machine();

// A digest of a program's contract, its expected output and status: 16
// hex digits of FNV-1a.  Two checks whose digests differ held the program
// to different outputs.
std::string contract_digest(const Contract &c);

#endif
