/*
 * Builds, once, the table of suite's command-line options and checks each option's value as it is
 * given. Each row holds a long name, an optional letter, the value's placeholder (none for a
 * flag), its help text, a function that stores the value in Options or returns a usage error, and
 * for some rows a message said when the value is missing. parse_options turns the table into
 * getopt_long's arrays, finds the row for each option and calls its function. Checks that involve
 * several options at once wait until every option has been read. The small parsers (decimal,
 * seconds, count, tolerance_of, take_shard) turn text into numbers only when all of it reads as
 * one.
 */
#include "table.h"

#include <wordexp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "metrics.h"

namespace {

// A plain decimal number: digits, and a point with digits after it.  No
// sign, blanks, exponent or hexadecimal.
std::optional<double> decimal(const char *s)
{
    // Trace "12.5": whole is 2, the point is followed by 1 digit, p ends on '\0', and the result
    // is 12.5. "5." fails because no digit follows the point. ".5" passes as 0.5, and "" fails
    // because it has no digits at all.
    const char *p = s;
    size_t whole = std::strspn(p, "0123456789");
    p += whole;
    size_t fraction = 0;
    if (*p == '.') {
        fraction = std::strspn(p + 1, "0123456789");
        if (fraction == 0)
            return std::nullopt;
        p += 1 + fraction;
    }
    // The nine-digit cap on the whole part keeps every accepted value below 1e9.
    if (*p != '\0' || whole + fraction == 0 || whole > 9)
        return std::nullopt;
    // By this point the whole text is known to be digits with an optional point, so strtod reads
    // all of it and no end pointer is needed.
    return std::strtod(s, nullptr);
}

// A number of seconds, more than 0 and at most most.
std::optional<double> seconds(const char *s, double most)
{
    std::optional<double> v = decimal(s);
    // The interval excludes 0: "0" and "0.0" are refused, while "0.5" with most 86400 passes.
    return v && *v > 0 && *v <= most ? v : std::nullopt;
}

// A whole number from 1 to 1000.
std::optional<int> count(const char *s)
{
    std::optional<double> n = decimal(s);
    // The range check comes before the cast, so the cast always sees a value within int. "2.0"
    // passes as 2 because 2.0 equals int 2, and "2.5" fails.
    if (!n || *n < 1 || *n > 1000 || *n != static_cast<int>(*n))
        return std::nullopt;
    return static_cast<int>(*n);
}

// What wordexp refuses, in the words of the command line.
const char *word_error(int e)
{
    // wordexp's codes become the reason in the --runner message. Any code not listed gets the
    // general wording.
    switch (e) {
    case WRDE_BADCHAR: return "an unquoted | & ; < > ( ) { } or newline";
    case WRDE_CMDSUB: return "a command substitution, which suite does not run";
    case WRDE_SYNTAX: return "a quote left open, or another syntax error";
    case WRDE_NOSPACE: return "no memory to split it";
    default: return "it cannot be split into words";
    }
}

// An option whose value must be one of a kind: the error that says which.
Status unless(bool good, const char *what)
{
    // This follows the Status convention used throughout: nullopt means the value was taken,
    // anything else is the error to report.
    return good ? std::nullopt : Status(usage_error(what));
}

// The runner's words, split as a shell splits them.
Status take_runner(const char *text, Options &o)
{
    // The text is kept before splitting so the error message can quote it. Clearing the words
    // makes a later --runner replace an earlier one rather than add to it.
    o.runner_text = text;
    o.runner.clear();
    wordexp_t words;
    // WRDE_NOCMD makes $(...) and backquotes an error (WRDE_CMDSUB) instead of running them.
    int e = wordexp(text, &words, WRDE_NOCMD);
    if (e != 0) {
        // Only on WRDE_NOSPACE can wordexp leave words allocated, so only that failure calls
        // wordfree.
        if (e == WRDE_NOSPACE)
            wordfree(&words);
        return usage_error("--runner '" + o.runner_text + "' holds " + word_error(e));
    }
    for (size_t i = 0; i < words.we_wordc; ++i)
        o.runner.emplace_back(words.we_wordv[i]);
    wordfree(&words);
    // Empty or all-blank text splits into no words at all and is refused here.
    return unless(!o.runner.empty(), "--runner names no command");
}

// --baseline [LABEL=]FILE: a label where the part before the first '='
// holds no slash, as for a folder.
Status take_baseline(std::string_view value, Options &o)
{
    // "old=run.json" gives label "old" and path "run.json". "dir/x=y.json" has a '/' before the
    // '=', so the whole text is the path and the label stays empty.
    const size_t eq = value.find('=');
    Baseline b{"", std::string(value)};
    if (eq != std::string_view::npos && value.substr(0, eq).find('/') == std::string_view::npos) {
        b.label = value.substr(0, eq);
        b.path = value.substr(eq + 1);
        // "=run.json" has an empty label and is refused. "old=" leaves the path empty and fails
        // below.
        if (b.label.empty())
            return usage_error("--baseline " + std::string(value) + " has an empty label");
    }
    if (b.path.empty())
        return usage_error("--baseline takes a file that suite --json wrote");
    o.baselines.push_back(b);
    return std::nullopt;
}

// The words --fail-on takes: failed, now-failing, and each metric's word
// for a real difference up, once.
std::vector<std::string> fail_on_words()
{
    // The order is fixed: failed and now-failing, then each metric's word in metric-table order
    // with repeats dropped, then not-compared. Both the check below and the help list the words in
    // this order.
    std::vector<std::string> words = {"failed", "now-failing"};
    for (const MetricInfo &i : metric_table())
        if (i.fail_on != nullptr && std::find(words.begin(), words.end(), i.fail_on) == words.end())
            words.emplace_back(i.fail_on);
    words.emplace_back("not-compared");
    return words;
}

// --fail-on WHAT[,WHAT]: what makes the exit status 1.
Status take_fail_on(std::string_view value, Options &o)
{
    const std::vector<std::string> words = fail_on_words();
    // Every flag and the metric list are cleared, so a later --fail-on replaces an earlier one
    // entirely.
    o.fail_on = {false, false, false, {}};
    // The loop runs while at <= size, so a trailing comma or an empty value yields an empty word,
    // which matches nothing and is an error. For "failed,now-failing" (18 characters) the first
    // comma is at 6, the second word ends at 18, and at becomes 19, which ends the loop.
    for (size_t at = 0; at <= value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const std::string word(value.substr(at, comma - at));
        at = comma + 1;
        if (std::find(words.begin(), words.end(), word) == words.end()) {
            std::string all;
            // The words are joined as "a, b, c or d" for the error message.
            for (size_t i = 0; i < words.size(); ++i)
                all += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
            std::string message = "--fail-on takes " + all;
            message.append(", not '").append(word).append("'").append(did_you_mean(word, words));
            return usage_error(message);
        }
        if (word == "failed")
            o.fail_on.failed = true;
        else if (word == "now-failing")
            o.fail_on.now_failing = true;
        else if (word == "not-compared")
            o.fail_on.not_compared = true;
        else
            o.fail_on.higher.push_back(word);
    }
    return std::nullopt;
}

// --fail-on's help: each metric whose real difference up it names.
std::string fail_on_help()
{
    // failed, now-failing and not-compared are described by the fixed text. Metric words are
    // described in the loop below.
    std::string t = "what makes the exit status 1: failed (any program failed; the default), now-failing (failed "
                    "where it passed in the reference)";
    // For each word, every metric that names it is collected as "X or Y". The fixed words match no
    // metric, so of stays empty for them and nothing is appended.
    for (const std::string &word : fail_on_words()) {
        std::string of;
        for (const MetricInfo &i : metric_table())
            if (i.fail_on != nullptr && word == i.fail_on)
                of += (of.empty() ? "" : " or ") + std::string(i.words);
        if (!of.empty())
            t.append(", ").append(word).append(" (a real difference up in ").append(of).append(")");
    }
    return t + ", not-compared (a comparison those words gate, or any where they gate none, not made for want of "
               "figures measured alike on both sides)";
}

// The minimum effects by default, in the words every report uses: the
// measured metrics', then the counted.
std::string min_effect_help()
{
    // Two passes over the table: measured (noisy) metrics first, joined by ", ", then counted
    // ones, each preceded by "; ". If no noisy metric is compared, the first counted entry gets no
    // separator.
    std::string t;
    for (bool noisy : {true, false})
        for (const MetricInfo &i : metric_table())
            if (i.compared != Compared::no && i.noisy == noisy)
                t += (t.empty() ? "" : noisy ? ", " : "; ") + std::string(i.words) + " " + effect_text(i.effect, i.metric);
    // Only noisy compared metrics whose across-calls effect differs from their own effect are
    // listed after "across calls".
    std::string across;
    for (const MetricInfo &i : metric_table())
        if (i.compared != Compared::no && i.noisy &&
            (i.across.relative != i.effect.relative || i.across.absolute != i.effect.absolute))
            across += (across.empty() ? "" : ", ") + std::string(i.words) + " " + effect_text(i.across, i.metric);
    return "the least difference of estimates, in per cent of the reference's, that counts as real, for every "
           "metric (default: " +
           t + "; across calls, " + across + ")";
}

// A tolerance, a number from 0 up, plain or with an exponent (1e-6).
std::optional<double> tolerance_of(std::string_view s)
{
    // An empty text becomes -1 so that it fails the range test below.
    const std::string t(s);
    char *end = nullptr;
    const double v = t.empty() ? -1 : std::strtod(t.c_str(), &end);
    // The end test requires the whole text to be read. !(v >= 0) refuses negatives and NaN. The
    // letter test refuses hexadecimal, inf and nan, which strtod would otherwise accept. The
    // exponent form "1e-6" still passes.
    if (t.empty() || end != t.c_str() + t.size() || !(v >= 0) || v > 1e300 || t.find_first_of("xXnN") != std::string::npos)
        return std::nullopt;
    return v;
}

// --tolerance ABS[,REL].
Status take_tolerance(std::string_view value, Options &o)
{
    // "0.01" gives absolute 0.01 and relative 0. "0,0.001" gives absolute 0 and relative 0.001.
    // "0.1," fails because the relative part is empty. "1,2,3" fails because "2,3" is not read
    // whole.
    const size_t comma = value.find(',');
    const std::optional<double> absolute = tolerance_of(value.substr(0, comma));
    const std::optional<double> relative =
        comma == std::string_view::npos ? std::optional<double>(0) : tolerance_of(value.substr(comma + 1));
    if (!absolute || !relative)
        return usage_error("--tolerance takes ABS or ABS,REL: numbers from 0 up, REL a fraction (0.001), not '" +
                           std::string(value) + "'");
    o.tolerance = {*absolute, *relative};
    return std::nullopt;
}

// --xfail NAME[,NAME...]: names, each once.
void take_names(std::string_view value, Options &o)
{
    // Unlike --fail-on, empty names are skipped, so "a,,b" gives a and b. Names already in the
    // list are not added again, so repeated --xfail options accumulate without duplicates.
    for (size_t at = 0; at <= value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const std::string name(value.substr(at, comma - at));
        at = comma + 1;
        if (!name.empty() && std::find(o.xfail.begin(), o.xfail.end(), name) == o.xfail.end())
            o.xfail.push_back(name);
    }
}

// --xfail-file FILE: a name a line; blank lines and # comments passed over.
Status take_xfail_file(const char *path, Options &o)
{
    // The 'e' in the mode is glibc's flag for opening with close-on-exec.
    std::FILE *f = std::fopen(path, "re");
    if (f == nullptr)
        return system_error(std::string("--xfail-file cannot read ") + path);
    // getline grows this single buffer as needed. It is freed once after the last line.
    char *line = nullptr;
    size_t size = 0;
    for (ssize_t n; (n = getline(&line, &size, f)) >= 0;) {
        std::string_view name(line, static_cast<size_t>(n));
        // Everything from '#' onward is dropped before trimming, so "foo  # slow" leaves "foo".
        // Trimming also removes the line's newline.
        name = name.substr(0, name.find('#'));
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())) != 0)
            name.remove_suffix(1);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())) != 0)
            name.remove_prefix(1);
        // Names from the file and from --xfail share one list without repeats. A missing name is
        // reported later, when load_tests matches the names against the tests.
        if (!name.empty() && std::find(o.xfail.begin(), o.xfail.end(), name) == o.xfail.end())
            o.xfail.emplace_back(name);
    }
    std::free(line);
    std::fclose(f); // read only: nothing to lose
    return std::nullopt;
}

// --shard K/N: whole numbers, 1 <= K <= N <= 1000.
Status take_shard(std::string_view value, Options &o)
{
    // Trace "2/5": k reads 2 and stops at the slash, then n reads 5 to the end. With no slash,
    // std::min limits the first read to the whole text, and good_k is false.
    const size_t slash = value.find('/');
    unsigned k = 0;
    unsigned n = 0;
    const char *end = value.data() + value.size();
    const auto [after_k, e1] = std::from_chars(value.data(), value.data() + std::min(slash, value.size()), k);
    // from_chars accepts no sign or blank, so "+2/5" and " 2/5" fail. The slash must follow K's
    // digits immediately.
    const bool good_k = slash != std::string_view::npos && e1 == std::errc() && after_k == value.data() + slash;
    const auto [after_n, e2] = good_k ? std::from_chars(value.data() + slash + 1, end, n)
                                      : std::from_chars_result{end, std::errc::invalid_argument};
    // Examples of refused values: "0/3" has k below 1, "4/3" has k above n, "2/5x" has characters
    // after N, and "2/" has no N.
    if (!good_k || e2 != std::errc() || after_n != end || k < 1 || k > n || n > 1000)
        return usage_error("--shard takes K/N, whole numbers with 1 <= K <= N <= 1000, not '" + std::string(value) + "'");
    o.shard = k;
    o.shards = n;
    return std::nullopt;
}

// A report file: the last given for a format, the formats in the order of
// their table.
Status take_file(const Format *f, const char *path, Options &o)
{
    // An earlier file for the same format is dropped, so the last one given wins.
    std::erase_if(o.files, [f](const auto &file) { return file.first == f; });
    o.files.emplace_back(f, path);
    // Ordering by the Format's address puts the list in one fixed order whatever order the options
    // were given.
    std::sort(o.files.begin(), o.files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return std::nullopt;
}

// Row order matters. Options without a letter are told apart by their position in the table, which
// parse_options turns into the values getopt_long returns.
std::vector<Option> rows()
{
    // Only --jobs (j) and --help (h) have letters. A null placeholder makes the option a flag that
    // takes no value.
    std::vector<Option> t = {
        {"jobs", 'j', "N",
         "run up to N programs at once (default: one for each processor suite may use; one with --repeat)",
         [](const char *v, Options &o) {
             // A refused value leaves 0, but parsing stops at the error. A stored 0 means settle
             // later chooses the number of jobs.
             const std::optional<int> n = count(v);
             o.jobs = n.value_or(0);
             return unless(n.has_value(), "--jobs takes a whole number of programs, at least 1");
         },
         "--jobs takes a whole number of programs, at least 1"},
        {"timeout", 0, "SECONDS", "time limit for each program (default 10)",
         [](const char *v, Options &o) {
             // On a refused value the earlier limit is kept. limit_given stops settle from
             // replacing the limit with the counting default.
             const std::optional<double> s = seconds(v, 86400);
             o.plan.limit = s.value_or(o.plan.limit);
             o.limit_given = true;
             return unless(s.has_value(), "--timeout takes a number of seconds, more than 0 and at most 86400");
         },
         "--timeout takes a number of seconds, more than 0 and at most 86400"},
        {"repeat", 0, "N|auto",
         "run each program of each build N times, in turn (1 to 1000); a program passes when every run does. auto: "
         "in rounds until every comparison is decided (the default with several builds; one build runs once)",
         [](const char *v, Options &o) -> Status {
             // repeat_given stops settle from switching auto on by itself. The last --repeat wins:
             // a number clears auto, and "auto" leaves repeat as it was.
             o.repeat_given = true;
             o.plan.until_decided = std::string_view(v) == "auto";
             if (o.plan.until_decided)
                 return std::nullopt;
             const std::optional<int> n = count(v);
             o.plan.repeat = n.value_or(1);
             return unless(n.has_value(), "--repeat takes a whole number of runs, from 1 to 1000, or auto");
         },
         "--repeat takes a whole number of runs, from 1 to 1000, or auto"},
        {"max-repeat", 0, "N", "with auto, at most N rounds (default 40)",
         [](const char *v, Options &o) {
             // 0 stands for default_max_repeat. settle refuses this option unless rounds run until
             // decided.
             const std::optional<int> n = count(v);
             o.max_repeat = n.value_or(0);
             return unless(n.has_value(), "--max-repeat takes a whole number of runs, from 1 to 1000");
         },
         "--max-repeat takes a whole number of runs, from 1 to 1000"},
        {"budget", 0, "SECONDS", "with auto, no new round after this long",
         [](const char *v, Options &o) {
             // The cap is 864000 s, ten days, which is ten times --timeout's cap.
             const std::optional<double> s = seconds(v, 864000);
             o.plan.budget = s.value_or(0);
             return unless(s.has_value(), "--budget takes a number of seconds, more than 0 and at most 864000");
         },
         "--budget takes a number of seconds, more than 0 and at most 864000"},
        {"reference", 0, "LABEL", "compare the other builds with this one (default: the first)",
         [](const char *v, Options &o) {
             // Only an empty label is refused here. Whether the label names a build is settled
             // with the words after the options.
             o.reference_label = v;
             return unless(!o.reference_label.empty(), "--reference takes a build's label");
         }},
        {"min-effect", 0, "PCT", min_effect_help(),
         [](const char *v, Options &o) {
             // "5" is stored as the fraction 0.05. "0" is allowed, and the upper bound is 1000 per
             // cent.
             const std::optional<double> pct = decimal(v);
             if (pct && *pct <= 1000)
                 o.min_effect = *pct / 100;
             return unless(pct && *pct <= 1000, "--min-effect takes a per cent, a plain decimal number from 0 to 1000");
         },
         "--min-effect takes a per cent, a plain decimal number from 0 to 1000"},
        {"baseline", 0, "[LABEL=]FILE",
         "compare with a check that suite --json wrote to FILE: its builds join as LABEL (default: FILE's name less "
         ".json), or LABEL/BUILD for several; read, not run. The first is the reference unless --reference says. "
         "Files under one label merge their runs",
         [](const char *v, Options &o) { return take_baseline(v, o); }},
        {"fail-on", 0, "WHAT[,WHAT]", fail_on_help(), [](const char *v, Options &o) { return take_fail_on(v, o); }},
        {"count", 0, "instructions",
         "count the instructions each program executes from its main on (whole, where a build's program has no "
         "main), instead of timing it: this machine's programs under valgrind's callgrind (or --counter), "
         "another processor's under QEMU with suite's own plugin. The same count on every run whatever the "
         "machine's load, given the same counter, C library and processor (or QEMU's model of one), which every "
         "JSON report records (the time limit is then 300 s, and programs run one a processor)",
         [](const char *v, Options &o) {
             // Only the word "instructions" turns counting on. Any other word leaves count false
             // and is an error.
             o.count = std::string_view(v) == "instructions";
             return unless(o.count, "--count takes what to count: instructions");
         },
         "--count takes what to count: instructions"},
        {"counter", 0, "valgrind|qemu",
         "what counts this machine's programs with --count instructions: valgrind's callgrind (the default), or "
         "QEMU's emulator of this processor with suite's plugin, about ten times faster; counts of the two are "
         "never compared",
         [](const char *v, Options &o) {
             // An unknown word resets the counter to valgrind and counter_given to false before
             // the error is returned.
             const std::string_view w = v;
             o.counter_given = w == "valgrind" || w == "qemu";
             o.counter = w == "qemu" ? Options::Counter::qemu : Options::Counter::valgrind;
             return unless(o.counter_given, "--counter takes valgrind or qemu");
         },
         "--counter takes valgrind or qemu"},
        {"cpu", 0, "MODEL",
         "the processor model QEMU emulates for every program run under it, with its extensions (QEMU's -cpu, "
         "e.g. 'rv64,v=true,vlen=256'); recorded with the counts",
         [](const char *v, Options &o) {
             o.cpu = v;
             // Model names containing a space, tab or newline are refused.
             return unless(!o.cpu.empty() && o.cpu.find_first_of(" \t\n") == std::string::npos,
                           "--cpu takes QEMU's name of a model, with no blanks");
         }},
        {"across-processors", 0, nullptr,
         "compare builds for other processors with the reference too, rather than each with its own "
         "processor's first build (their instruction sets differ: a ratio of counts is no ratio of cost)",
         [](const char *, Options &o) -> Status {
             // This only sets a flag. It takes no value, so nothing can be refused.
             o.plan.across_processors = true;
             return std::nullopt;
         }},
        {"compare-same-code", 0, nullptr,
         "compare the time and memory of two builds of identical code as any others, rather than read them as "
         "the same code (to measure how often the statistics find a difference that is not there)",
         [](const char *, Options &o) -> Status {
             // This flag only records the choice for later use.
             o.compare_same_code = true;
             return std::nullopt;
         }},
        {"tests", 0, "DIR",
         "check a folder of tests of your own instead of the nine: every <name>.reference_output under DIR, in "
         "subfolders too (the exact standard output, then 'exit N' where the status is defined), its program at "
         "BUILD/<name> in each build folder and its standard input <name>.input beside it, where there is one",
         [](const char *v, Options &o) {
             // The folder is read only after every option has been taken, in load_tests, so its
             // errors come after option errors.
             o.tests_dir = v;
             return unless(!o.tests_dir.empty(), "--tests takes a folder of tests");
         }},
        {"filter", 0, "PATTERN",
         "check only the tests whose names match PATTERN, an extended regular expression (as lit's --filter)",
         [](const char *v, Options &o) {
             // The pattern is compiled later, in select_tests, after the tests are loaded. A
             // pattern that does not compile is reported there.
             o.filter = v;
             return unless(!o.filter.empty(), "--filter takes a regular expression");
         }},
        {"tolerance", 0, "ABS[,REL]",
         "hold numbers in the output to the expected within ABS or REL (a fraction of the larger): fields split at "
         "white space, each that reads as a number on both sides within either, all else exact; the exit status "
         "always exact",
         [](const char *v, Options &o) { return take_tolerance(v, o); }},
        {"xfail", 0, "NAME[,NAME...]",
         "tests expected to fail (as lit's --xfail): their failure is an expected failure, which does not fail "
         "the check, and their pass is an unexpected pass, which does",
         [](const char *v, Options &o) -> Status {
             // Names are only gathered here, so this option never fails.
             take_names(v, o);
             return std::nullopt;
         }},
        {"xfail-file", 0, "FILE", "the same, a name a line (blank lines and # comments passed over)",
         [](const char *v, Options &o) { return take_xfail_file(v, o); }},
        {"shard", 0, "K/N",
         "check the K-th of N parts of the tests, which part by each name's bytes alone: the same parts on any "
         "machine; the JSON reports of the N parts read back as one stored check (--baseline LABEL=FILE for each)",
         [](const char *v, Options &o) { return take_shard(v, o); }},
        {"show-all", 0, nullptr,
         "show a row for every test, however many (past 50 tests, the text report shows those that failed or "
         "differ, and counts the rest)",
         [](const char *, Options &o) -> Status {
             o.show_all = true;
             return std::nullopt;
         }},
        {"runner", 0, "COMMAND",
         "start each program as COMMAND DIR/NAME, COMMAND split into words as a shell does (e.g. 'valgrind -q')",
         [](const char *v, Options &o) { return take_runner(v, o); }},
    };
    // A file of each format written at the end, and each stream but the
    // standard one.
    for (const Format &f : formats()) {
        // A format that can be written gets an option taking FILE. A format that cannot be written
        // and is not the standard one gets a flag that makes it the report on standard output. The
        // standard format gets no row.
        if (f.write != nullptr)
            t.push_back({f.key, 0, "FILE", f.help,
                         [&f](const char *v, Options &o) { return take_file(&f, v, o); }});
        else if (!f.standard)
            t.push_back({f.key, 0, nullptr, f.help, [&f](const char *, Options &o) -> Status {
                             // If several stream flags are given, the last one wins.
                             o.stream = &f;
                             return std::nullopt;
                         }});
    }
    const std::vector<Option> rest = {
        {"progress", 0, nullptr,
         "a status line on standard error as the check goes, or none (default: on a terminal, outside CI)",
         [](const char *, Options &o) -> Status {
             // --progress and --no-progress both write to the same optional, so whichever comes
             // last wins. If neither is given, the default decides.
             o.progress = true;
             return std::nullopt;
         }},
        {"no-progress", 0, nullptr, "", [](const char *, Options &o) -> Status {
             o.progress = false;
             return std::nullopt;
         }},
        {"list", 0, nullptr, "print each program's expected output and exit status",
         [](const char *, Options &o) -> Status {
             // --version says the least, and is said first.
             if (o.action != Options::Action::version)
                 o.action = Options::Action::list;
             // Whatever their order, --version outranks --list.
             return std::nullopt;
         }},
        {"version", 0, nullptr, "print suite's version", [](const char *, Options &o) -> Status {
             // This overrides any earlier --list.
             o.action = Options::Action::version;
             return std::nullopt;
         }},
        {"help", 'h', nullptr, "this text", [](const char *, Options &o) -> Status {
             // parse_options returns as soon as help is set, so later options, even bad ones, are
             // never read.
             o.action = Options::Action::help;
             return std::nullopt;
         }},
    };
    // The fixed closing rows come after the format rows.
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

} // namespace

const std::vector<Option> &option_table()
{
    // The table is built on the first call only. Later calls return the same vector, so the row
    // pointers row_of hands out stay valid.
    static const std::vector<Option> table = rows();
    return table;
}

Error usage_error(std::string message)
{
    // Every usage error carries the same hint pointing to suite --help.
    return Error{std::move(message), 0, "Try 'suite --help'."};
}
