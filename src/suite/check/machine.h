// Where a check ran, as every JSON report records it and a check read back
// is held against today's.
#ifndef SUITE_MACHINE_H
#define SUITE_MACHINE_H

#include <string>

struct Machine {
    std::string name;      // the host's name, "localhost" where it has none
    std::string processor; // the model, as /proc/cpuinfo names it; empty where it does not
    long processors = 0;   // online
    std::string kernel;    // the release, as uname gives it
};

Machine this_machine();

#endif
