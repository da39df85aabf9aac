// A check that suite --json wrote, read back so that today's builds can be
// compared with it: its builds' runs, and where and how it ran.  A file
// that is not such a check, or is damaged or absurdly large, is refused with
// what is wrong and where, before anything runs.
#ifndef SUITE_STORED_H
#define SUITE_STORED_H

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cell.h"
#include "error.h"
#include "contract.h"
#include "launcher.h"
#include "machine.h"

struct StoredRun {
    Fault fault = Fault::none;
    bool named = false; // the run named its kind, as checks of this suite do
    std::optional<Figures> figures;
};

struct StoredCell {
    const Contract *program = nullptr;
    Verdict failure; // how its first failing run failed, as the report said
    std::vector<StoredRun> runs;
    // Counted: each function's own count, and whether of the whole process.
    std::map<std::string, double> functions{};
    bool whole_process = false;
    // What was read of its program's file: code size, and the digest.
    Figures of_file{};
    std::string digest{};
};

struct StoredBuild {
    std::string label;
    std::vector<StoredCell> cells;
    // Its processor, and what its counts depend on, where it says; else
    // the check's own count stands for it.
    std::string target{};
    std::optional<CountConditions> count{};
};

struct Stored {
    std::string path;
    // What the check said of itself; empty, or 0, where a file of an older
    // suite did not say it.
    std::string version;
    std::string started;
    Machine machine;
    std::optional<double> limit;
    std::size_t rounds = 0;
    std::string stopped; // why no more rounds ran: "interrupted", "failed", ...
    std::string signal;  // what interrupted it: "SIGINT"
    std::optional<std::string> runner; // nullopt where it did not say; "" for none
    std::optional<CountConditions> count; // where it counted: what its counts depend on
    std::map<std::string, std::string> estimators; // by metric key
    std::map<std::string, std::string> effects;    // by metric key, in words
    std::map<std::string, std::string> contracts;  // digest by program name
    std::vector<StoredBuild> builds;
    // Tests it holds that are none of today's (a folder's tests change from
    // call to call): passed over, and said.
    std::vector<std::string> unknown;
};

// Reads the check stored at path, its tests those of tests by name.  A test
// none of them is an error for the nine built in, which never change, and
// passed over (into unknown) for a folder's tests.  The error names the
// file and says what is wrong and where: the byte offset, or the key's path.
Status read_stored(const std::string &path, std::span<const Contract> tests, bool folder, Stored &into);

#endif
