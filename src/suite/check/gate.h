// What makes a check's exit status: --fail-on's words against what the
// check found, and suite's own failure to measure, decided once for main
// and for every report's last line.
#ifndef SUITE_GATE_H
#define SUITE_GATE_H

#include <string>
#include <vector>

#include "check.h"

// What --fail-on names.
struct FailOn {
    bool failed = true;        // any program of this call failed
    bool now_failing = false;  // failed where it passed in the reference
    bool not_compared = false; // a comparison the gate needs was not made
    std::vector<std::string> higher; // metrics' words for a real difference up: "slower", "larger"
};

struct Gate {
    // 0; 1 where the check found what --fail-on names; 2 where suite could
    // not measure a run, whose verdict is then nobody's (the counts say how
    // many).
    int status = 0;
    // What the last line says beside the counts, each as it made the
    // status or would have: "1 slower", "9 not compared", "nothing compared".
    std::vector<std::string> said;
};

// The metrics whose comparisons the gate looks at: those its words name,
// or every compared metric where they name none.
std::vector<Metric> gated_metrics(const Check &s, const FailOn &f);

Gate gate(const Check &s, const FailOn &f);

#endif
