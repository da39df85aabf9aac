// The keys of a check as JSON carries it, named once for the report that
// writes them (report/json.cpp) and the reader that takes a stored check
// back (stored.cpp).  A metric's key is its row's in the metric table, and a
// kind of verdict's its row's in the kinds.
#ifndef SUITE_JSON_KEYS_H
#define SUITE_JSON_KEYS_H

namespace key {

// The check: lit's keys, then suite's own.
inline constexpr const char *lit_version = "__version__";
inline constexpr const char *elapsed = "elapsed";
inline constexpr const char *rounds = "rounds";
inline constexpr const char *stopped = "stopped";
inline constexpr const char *signal = "signal";
inline constexpr const char *suite = "suite";
inline constexpr const char *estimators = "estimators";
inline constexpr const char *builds = "builds";
inline constexpr const char *comparisons = "comparisons";
inline constexpr const char *differences = "differences";
inline constexpr const char *cut_short = "cut_short";
inline constexpr const char *not_comparable = "not_comparable";
inline constexpr const char *changes = "changes";
inline constexpr const char *gate = "gate"; // the exit status, and what made it: {"status": 1, "found": ["1 slower"]}
inline constexpr const char *tests = "tests";

// suite: which suite, where and how it ran.
inline constexpr const char *version = "version";
inline constexpr const char *started = "started";
inline constexpr const char *host = "host";
inline constexpr const char *name = "name";
inline constexpr const char *processor = "processor";
inline constexpr const char *processors = "processors";
inline constexpr const char *kernel = "kernel";
inline constexpr const char *time_limit = "time_limit";
inline constexpr const char *runner = "runner";
inline constexpr const char *min_effects = "min_effects";
inline constexpr const char *contracts = "contracts";
inline constexpr const char *test_folder = "test_folder"; // where the tests were read; null for the nine built in
inline constexpr const char *shard = "shard";             // "2/4", or null for all of them
inline constexpr const char *tolerance = "tolerance";     // {"absolute": a, "relative": r}, or null
inline constexpr const char *absolute = "absolute";
inline constexpr const char *relative = "relative";
inline constexpr const char *count = "count"; // what counts depend on: counter, tool, libc, environment, processor; a build's own too
inline constexpr const char *counter = "counter";
inline constexpr const char *tool = "tool";
inline constexpr const char *libc = "libc";
inline constexpr const char *environment = "environment";

// A build, a comparison, a difference, a change.
inline constexpr const char *label = "label";
inline constexpr const char *dir = "dir";
inline constexpr const char *reference = "reference";
inline constexpr const char *stored = "stored";
inline constexpr const char *target = "target";     // the processor its programs are for: "riscv64"; null where not known
inline constexpr const char *emulator = "emulator"; // what they ran under: "qemu-riscv64 7.2.22 (...)"; null where natively
inline constexpr const char *build = "build";
inline constexpr const char *program = "program";
inline constexpr const char *metric = "metric";
inline constexpr const char *file = "file";
inline constexpr const char *how = "how";

// A test, and each of its runs: lit's keys, then suite's.
inline constexpr const char *code = "code";
inline constexpr const char *output = "output";
inline constexpr const char *kind = "kind";
inline constexpr const char *metrics = "metrics";
inline constexpr const char *hash = "hash"; // in a test's metrics: the digest of its program's code, as LLVM's test-suite has it
inline constexpr const char *runs = "runs";
inline constexpr const char *functions = "functions";       // counted: [name, own count] of each function
inline constexpr const char *counted_from = "counted_from"; // counted: "main", or "start" for the whole process
inline constexpr const char *voluntary_switches = "voluntary_switches"; // a run's: the times it waited on its own

} // namespace key

#endif
