#include "options.h"

#include "escape.h"
#include "metrics.h"

#include <getopt.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wordexp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// An option's help, broken between words into its column.
std::string help_lines(const std::string &text)
{
    constexpr size_t indent = 24;
    constexpr size_t width = 80;
    std::string lines;
    std::string line;
    for (size_t at = 0; at <= text.size();) {
        const size_t next = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, next - at);
        at = next + 1;
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            lines += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return lines + std::string(indent, ' ') + line + "\n";
}

// The minimum effects by default, in the words every report uses.
std::string default_effects()
{
    std::string t;
    for (const MetricInfo &i : metric_table())
        if (i.compared)
            t += (t.empty() ? "" : ", ") + std::string(i.words) + " " + effect_text(i.effect, i.metric);
    return "(default: " + t + ")";
}

void usage()
{
    std::printf(
        "usage: suite [OPTION...] [[LABEL=]DIR...] [NAME...]\n"
        "\n"
        "Checks the programs of the suite in each DIR against their reference\n"
        "outputs. DIR defaults to the folder that holds suite itself; NAMEs limit\n"
        "the check to those programs. A word that holds a slash is a folder; a\n"
        "program's name is a NAME; write ./WORD for a folder that is named like a\n"
        "program or holds '='. Each build is called by a LABEL, by default the\n"
        "shortest end of its path that tells it from the others (a last 'bin'\n"
        "dropped); the first is the reference the others are compared with.\n"
        "\n"
        "Each program DIR/NAME runs with no arguments, standard input from /dev/null\n"
        "and a time limit. It passes when its standard output is exactly its\n"
        "reference output, its exit status is the one its reference defines (if\n"
        "any), it writes nothing to standard error, and it leaves no process running.\n"
        "One line per program tells its verdict, time and peak memory; the last line\n"
        "counts them. With several builds, a table has a row per program and a\n"
        "column per build.\n"
        "\n"
        "What the text report shows. One build: wall time from start to reap, CPU\n"
        "time (user and system), peak resident memory, then the verdict. Repeated\n"
        "runs: each figure is an estimate of them, wall time the minimum, CPU time\n"
        "the mean, peak memory the median; '±6%%' is half the interquartile range\n"
        "of the runs over their median ('>99%%' where it is wider). Beside the\n"
        "reference, each build's cell has the ratio of its estimate to the\n"
        "reference's ('1.29x'; where it is lower, the other way round, '530x\n"
        "faster'), a mark, and the ratio's interval ('[1.25, 1.33]'), at the level\n"
        "of a build's family of comparisons. Marks: slower, faster, larger,\n"
        "smaller: a real difference, by more than the minimum effect; '~': the\n"
        "same, the whole interval within the minimum effect; '?': undecided, as\n"
        "yet, and 'slower?' and the like where the estimate lies beyond the\n"
        "minimum effect that way; 'too few runs': fewer than 5 a side to test. A\n"
        "cell that failed shows how. The last lines name every cell that failed\n"
        "and every real difference.\n"
        "\n"
        "  -j, --jobs N          run up to N programs at once (default: one for each\n"
        "                        processor suite may use; one with --repeat)\n"
        "      --timeout SECONDS time limit for each program (default 10)\n"
        "      --repeat N|auto   run each program of each build N times, in turn (1 to\n"
        "                        1000); a program passes when every run does. auto: in\n"
        "                        rounds until every comparison is decided (the default\n"
        "                        with several builds; one build runs once)\n"
        "      --max-repeat N    with auto, at most N rounds (default 40)\n"
        "      --budget SECONDS  with auto, no new round after this long\n"
        "      --reference LABEL compare the other builds with this one (default: the\n"
        "                        first)\n"
        "      --min-effect PCT  the least difference of estimates, in per cent of the\n"
        "                        reference's, that counts as real, for every metric\n"
        "%s"
        "      --baseline [LABEL=]FILE\n"
        "                        compare with a check that suite --json wrote to FILE:\n"
        "                        its builds join as LABEL (default: FILE's name less\n"
        "                        .json), or LABEL/BUILD for several; read, not run.\n"
        "                        The first is the reference unless --reference says.\n"
        "                        Files under one label merge their runs\n"
        "      --fail-on WHAT[,WHAT]\n"
        "                        what makes the exit status 1: failed (any program\n"
        "                        failed; the default), now-failing (failed where it\n"
        "                        passed in the reference), slower (wall time), larger\n"
        "                        (peak memory)\n"
        "      --runner COMMAND  start each program as COMMAND DIR/NAME, COMMAND split\n"
        "                        into words as a shell does (e.g. 'valgrind -q')\n"
        "      --junit FILE      also write the results to FILE as JUnit XML\n"
        "      --json FILE       also write the results to FILE as JSON, as LLVM's lit\n"
        "                        does\n"
        "      --markdown FILE   also write the results to FILE as a Markdown table\n"
        "      --html FILE       also write the results to FILE as a page with charts\n"
        "      --tap             report as TAP version 13 instead of text\n"
        "      --progress, --no-progress\n"
        "                        a status line on standard error as the check goes, or\n"
        "                        none (default: on a terminal, outside CI)\n"
        "      --list            print each program's expected output and exit status\n"
        "      --version         print suite's version\n"
        "  -h, --help            this text\n"
        "\n"
        "Exit status: 0 when every program passed, 1 when any failed (or what\n"
        "--fail-on names was found), 2 on a bad\n"
        "command line or a failure of suite itself (a report it could not write\n"
        "among them). Stopped by a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...), or\n"
        "when standard output's reader goes away, it ends every program it\n"
        "started, finishes its reports, and ends by that signal.\n"
        "\n"
        "Programs:",
        help_lines(default_effects()).c_str());
    for (const Contract &c : contracts())
        std::printf(" %s", c.name);
    std::printf("\n");
}

int bad(const std::string &message)
{
    std::fprintf(stderr, "suite: %s\nTry 'suite --help'.\n", message.c_str());
    return 2;
}

// A plain decimal number: digits, and a point with digits after it.  No
// sign, blanks, exponent or hexadecimal.
std::optional<double> decimal(const char *s)
{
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
    if (*p != '\0' || whole + fraction == 0 || whole > 9)
        return std::nullopt;
    return std::strtod(s, nullptr);
}

// What wordexp refuses, in the words of the command line.
const char *word_error(int e)
{
    switch (e) {
    case WRDE_BADCHAR: return "an unquoted | & ; < > ( ) { } or newline";
    case WRDE_CMDSUB: return "a command substitution, which suite does not run";
    case WRDE_SYNTAX: return "a quote left open, or another syntax error";
    case WRDE_NOSPACE: return "no memory to split it";
    default: return "it cannot be split into words";
    }
}

int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

// The folder that holds this executable.
std::optional<std::string> own_folder()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::nullopt;
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    return slash == 0 ? "/" : path.substr(0, slash);
}

void list()
{
    for (const Contract &c : contracts()) {
        Expected e = expected(c);
        if (e.status)
            std::printf("%s: exit status %d\n", c.name, *e.status);
        else
            std::printf("%s: exit status not checked\n", c.name);
        std::string_view out = e.out;
        while (!out.empty()) {
            size_t nl = out.find('\n');
            std::string_view line = out.substr(0, nl);
            std::printf("  %.*s%s\n", static_cast<int>(line.size()), line.data(),
                        nl == std::string_view::npos ? " (no newline at end)" : "");
            out.remove_prefix(nl == std::string_view::npos ? out.size() : nl + 1);
        }
    }
}

enum Long {
    timeout = 256,
    runner,
    junit,
    json,
    markdown,
    html,
    tap,
    list_option,
    repeat,
    reference,
    min_effect,
    max_repeat,
    budget,
    version_option,
    progress_option,
    no_progress_option,
    baseline,
    fail_on,
};

// How many single-letter edits (insertions, deletions, substitutions, or two
// neighbours swapped) make a into b.
std::size_t edits(std::string_view a, std::string_view b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// "; did you mean 'NAME'?" for the one name within two edits of word, the
// nearest; empty when there is none.
std::string did_you_mean(std::string_view word, const std::vector<std::string> &names)
{
    std::string best;
    std::size_t least = 3;
    for (const std::string &n : names)
        if (std::size_t e = edits(word, n); e < least) {
            least = e;
            best = n;
        }
    return best.empty() ? "" : "; did you mean '" + best + "'?";
}

std::vector<std::string> program_names()
{
    std::vector<std::string> v;
    for (const Contract &c : contracts())
        v.emplace_back(c.name);
    return v;
}

// The folders of the command line, each with its label if one was given.
struct Folder {
    std::string label;
    bool labelled = false;
    std::string dir;
};

bool is_folder(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const Contract *program_named(std::string_view name)
{
    for (const Contract &c : contracts())
        if (name == c.name)
            return &c;
    return nullptr;
}

// Tells a folder from a program's name, guessing at nothing: a word that
// holds a slash is a folder, or LABEL=DIR where the part before the first
// '=' holds none; a program's name is a NAME.  A word that could be read
// both ways is refused.  Returns an error message, empty on success.
std::string classify(const std::string &word, std::vector<Folder> &folders, std::vector<const Contract *> &programs)
{
    const size_t eq = word.find('=');
    const size_t slash = word.find('/');
    const bool labelled = eq != std::string::npos && (slash == std::string::npos || eq < slash);
    const Contract *program = slash == std::string::npos && !labelled ? program_named(word) : nullptr;
    if (program != nullptr) {
        if (is_folder(word))
            return "'" + word + "' is both a program's name and a folder here; write ./" + word +
                   " for the folder, or run suite from another folder to check the program";
        programs.push_back(program);
        return "";
    }
    if (labelled && is_folder(word))
        return "'" + word + "' is a folder and reads as LABEL=DIR too; write ./" + word + " for the folder";
    Folder f = labelled ? Folder{word.substr(0, eq), true, word.substr(eq + 1)} : Folder{"", false, word};
    if (labelled && f.label.empty())
        return "'" + word + "' gives an empty label";
    if (!is_folder(f.dir))
    {
        if (slash != std::string::npos || labelled)
            return "no such folder: " + f.dir;
        return (folders.empty() && programs.empty() ? "no program or folder named '" + word + "'"
                                                    : "no program named '" + word + "'") +
               did_you_mean(word, program_names());
    }
    if (!programs.empty())
        return "the folder " + f.dir + " comes after a program's name; give the folders first";
    folders.push_back(f);
    return "";
}

// The folder as an absolute path without a trailing slash, for labels.
std::string absolute(const std::string &dir)
{
    char *real = realpath(dir.c_str(), nullptr);
    if (real == nullptr)
        return dir;
    std::string r = real;
    std::free(real);
    return r == "/" ? "" : r;
}

// The builds, each folder checked once, with their labels and reference.
std::string make_builds(const std::vector<Folder> &folders, const std::string &reference, Plan &plan)
{
    std::vector<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> paths;
    for (const Folder &f : folders) {
        struct stat st {};
        if (stat(f.dir.c_str(), &st) != 0)
            return "no such folder: " + f.dir;
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == std::pair(st.st_dev, st.st_ino))
                return folders[i].dir + " and " + f.dir + " are the same folder";
        seen.emplace_back(st.st_dev, st.st_ino);
        paths.push_back(absolute(f.dir));
    }
    std::vector<std::string> labels = default_labels(paths);
    plan.builds.clear();
    for (size_t i = 0; i < folders.size(); ++i) {
        std::string dir = folders[i].dir;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        plan.builds.push_back({folders[i].labelled ? folders[i].label : labels[i], dir});
    }
    for (size_t i = 0; i < plan.builds.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (plan.builds[i].label == plan.builds[j].label)
                return "two builds are labelled '" + plan.builds[i].label + "'; label one as LABEL=DIR";
    return plan.set_reference(reference);
}

} // namespace

namespace {

// What an option whose value is bad or missing says, where it says more
// than that a value is needed.
const char *bad_value(int option)
{
    switch (option) {
    case 'j': return "--jobs takes a whole number of programs, at least 1";
    case timeout: return "--timeout takes a number of seconds, more than 0 and at most 86400";
    case repeat: return "--repeat takes a whole number of runs, from 1 to 1000, or auto";
    case max_repeat: return "--max-repeat takes a whole number of runs, from 1 to 1000";
    case budget: return "--budget takes a number of seconds, more than 0 and at most 864000";
    case min_effect: return "--min-effect takes a per cent, a plain decimal number from 0 to 1000";
    default: return nullptr;
    }
}

// A number of seconds, more than 0 and at most most.
std::optional<double> seconds(const char *s, double most)
{
    std::optional<double> v = decimal(s);
    return v && *v > 0 && *v <= most ? v : std::nullopt;
}

// A whole number from 1 to 1000.
std::optional<int> count(const char *s)
{
    std::optional<double> n = decimal(s);
    if (!n || *n < 1 || *n > 1000 || *n != static_cast<int>(*n))
        return std::nullopt;
    return static_cast<int>(*n);
}

// The runner's words, split as a shell splits them; an error message, or
// empty.
std::string split_runner(const char *text, Options &o)
{
    o.runner_text = text;
    o.runner.clear();
    wordexp_t words;
    int e = wordexp(text, &words, WRDE_NOCMD);
    if (e != 0) {
        if (e == WRDE_NOSPACE)
            wordfree(&words);
        return "--runner '" + o.runner_text + "' holds " + word_error(e);
    }
    for (size_t i = 0; i < words.we_wordc; ++i)
        o.runner.emplace_back(words.we_wordv[i]);
    wordfree(&words);
    return o.runner.empty() ? "--runner names no command" : "";
}

// Takes one option and its value; an error message, or empty.
// --baseline [LABEL=]FILE: a label where the part before the first '='
// holds no slash, as for a folder.
std::string take_baseline(std::string_view value, Options &o)
{
    const size_t eq = value.find('=');
    Baseline b{"", std::string(value)};
    if (eq != std::string_view::npos && value.substr(0, eq).find('/') == std::string_view::npos) {
        b.label = value.substr(0, eq);
        b.path = value.substr(eq + 1);
        if (b.label.empty())
            return "--baseline " + std::string(value) + " has an empty label";
    }
    if (b.path.empty())
        return "--baseline takes a file that suite --json wrote";
    o.baselines.push_back(b);
    return "";
}

// --fail-on WHAT[,WHAT]: what makes the exit status 1.
std::string take_fail_on(std::string_view value, Options &o)
{
    static const std::pair<const char *, unsigned> words[] = {{"failed", Options::failed},
                                                              {"now-failing", Options::now_failing},
                                                              {"slower", Options::slower},
                                                              {"larger", Options::larger}};
    o.fail_on = 0;
    for (size_t at = 0; at <= value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const std::string_view word = value.substr(at, comma - at);
        at = comma + 1;
        unsigned bit = 0;
        std::vector<std::string> names;
        for (auto [name, b] : words) {
            names.emplace_back(name);
            if (word == name)
                bit = b;
        }
        if (bit == 0)
            return "--fail-on takes failed, now-failing, slower or larger, not '" + std::string(word) + "'" +
                   did_you_mean(std::string(word), names);
        o.fail_on |= bit;
    }
    return "";
}

// A report file: the last given for a format, the formats in the order of
// their table.
std::string report_file(const Format *f, const char *path, Options &o)
{
    std::erase_if(o.files, [f](const auto &file) { return file.first == f; });
    o.files.emplace_back(f, path);
    std::sort(o.files.begin(), o.files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return "";
}

std::string take(int option, const char *value, Options &o, std::string &reference_label)
{
    switch (option) {
    case 'j': {
        std::optional<int> n = count(value);
        o.jobs = n.value_or(0);
        return n ? "" : bad_value(option);
    }
    case timeout: {
        std::optional<double> s = seconds(value, 86400);
        o.plan.limit = s.value_or(o.plan.limit);
        return s ? "" : bad_value(option);
    }
    case repeat: {
        o.repeat_given = true;
        o.plan.until_decided = std::string_view(value) == "auto";
        if (o.plan.until_decided)
            return "";
        std::optional<int> n = count(value);
        o.plan.repeat = n.value_or(1);
        return n ? "" : bad_value(option);
    }
    case max_repeat: {
        std::optional<int> n = count(value);
        o.max_repeat = n.value_or(0);
        return n ? "" : bad_value(option);
    }
    case budget: {
        std::optional<double> s = seconds(value, 864000);
        o.plan.budget = s.value_or(0);
        return s ? "" : bad_value(option);
    }
    case min_effect: {
        std::optional<double> pct = decimal(value);
        if (!pct || *pct > 1000)
            return bad_value(option);
        o.min_effect = *pct / 100;
        return "";
    }
    case runner: return split_runner(value, o);
    case reference:
        reference_label = value;
        return reference_label.empty() ? "--reference takes a build's label" : "";
    case baseline: return take_baseline(value, o);
    case fail_on: return take_fail_on(value, o);
    case markdown: return report_file(&format("markdown"), value, o);
    case html: return report_file(&format("html"), value, o);
    case junit: return report_file(&format("junit"), value, o);
    case json: return report_file(&format("json"), value, o);
    case tap: o.stream = &format("tap"); return "";
    case list_option: o.list = true; return "";
    case version_option: o.version = true; return "";
    case progress_option: o.progress = true; return "";
    case no_progress_option: o.progress = false; return "";
    default: return "";
    }
}

// How many of the programs the folder holds.
std::size_t held(const std::string &dir, const std::vector<const Contract *> &programs)
{
    std::size_t n = 0;
    for (const Contract *c : programs)
        n += access((dir + "/" + c->name).c_str(), F_OK) == 0 ? 1 : 0;
    return n;
}

// A build tree given where its bin was meant: said on standard error, and
// the check goes on as asked.
void hint_bin(const std::string &dir, const std::vector<const Contract *> &programs)
{
    const std::string bin = (dir == "/" ? "" : dir) + "/bin";
    if (held(dir, programs) == 0 && held(bin, programs) > 0)
        std::fprintf(stderr, "suite: %s holds none of the programs; did you mean %s?\n", text_quoted(dir).c_str(),
                     text_quoted(bin).c_str());
}

// The folders and names after the options, into builds and programs.
std::string take_words(char **words, int count, const std::string &reference_label, Options &o)
{
    std::vector<Folder> folders;
    for (int i = 0; i < count; ++i)
        if (std::string e = classify(words[i], folders, o.plan.programs); !e.empty())
            return e;
    if (folders.empty()) {
        std::optional<std::string> own = own_folder();
        if (!own)
            return "cannot tell which folder holds suite; name the folder to check";
        folders.push_back({"", false, *own});
    }
    // A reference among the stored builds is found once they are read.
    o.reference_label = reference_label;
    if (std::string e = make_builds(folders, o.baselines.empty() ? reference_label : "", o.plan); !e.empty())
        return e;
    if (o.plan.programs.empty())
        for (const Contract &c : contracts())
            o.plan.programs.push_back(&c);
    for (const Build &b : o.plan.builds)
        hint_bin(b.dir, o.plan.programs);
    return "";
}

} // namespace

int parse_options(int argc, char **argv, Options &o)
{
    static const option longs[] = {
        {"jobs", required_argument, nullptr, 'j'},      {"timeout", required_argument, nullptr, timeout},
        {"runner", required_argument, nullptr, runner}, {"junit", required_argument, nullptr, junit},
        {"json", required_argument, nullptr, json},     {"tap", no_argument, nullptr, tap},
        {"list", no_argument, nullptr, list_option},    {"help", no_argument, nullptr, 'h'},
        {"markdown", required_argument, nullptr, markdown}, {"repeat", required_argument, nullptr, repeat},
        {"html", required_argument, nullptr, html},
        {"reference", required_argument, nullptr, reference}, {"min-effect", required_argument, nullptr, min_effect},
        {"max-repeat", required_argument, nullptr, max_repeat}, {"budget", required_argument, nullptr, budget},
        {"version", no_argument, nullptr, version_option}, {"progress", no_argument, nullptr, progress_option},
        {"no-progress", no_argument, nullptr, no_progress_option},
        {"baseline", required_argument, nullptr, baseline}, {"fail-on", required_argument, nullptr, fail_on},
        {nullptr, 0, nullptr, 0},
    };
    std::string reference_label;
    opterr = 0;
    for (int c = 0; (c = getopt_long(argc, argv, ":j:h", longs, nullptr)) != -1;) {
        if (c == 'h') {
            usage();
            return 0;
        }
        if (c == ':') {
            const char *message = bad_value(optopt);
            return bad(message != nullptr ? message : std::string(argv[optind - 1]) + " needs a value");
        }
        if (c == '?') {
            const std::string word = argv[optind - 1];
            std::vector<std::string> names;
            for (const option &l : longs)
                if (l.name != nullptr)
                    names.push_back(std::string("--") + l.name);
            return bad("unknown option '" + word + "'" + did_you_mean(word.substr(0, word.find('=')), names));
        }
        if (std::string e = take(c, optarg, o, reference_label); !e.empty())
            return bad(e);
    }
    if (o.version) {
        std::printf("suite %s\n", SUITE_VERSION);
        return 0;
    }
    if (o.list) {
        list();
        return 0;
    }
    if (std::string e = take_words(argv + optind, argc - optind, reference_label, o); !e.empty())
        return bad(e);
    // Several builds are compared: until every comparison is decided, unless
    // the rounds are given.
    if (!o.repeat_given && (o.plan.builds.size() > 1 || !o.baselines.empty()))
        o.plan.until_decided = true;
    if (!o.plan.until_decided && (o.max_repeat > 0 || o.plan.budget > 0))
        return bad(std::string(o.max_repeat > 0 ? "--max-repeat" : "--budget") +
                   " bounds --repeat auto, which this check does not use");
    if (o.plan.until_decided)
        o.plan.repeat = o.max_repeat > 0 ? o.max_repeat : default_max_repeat;
    // Programs measured side by side disturb each other's figures: repeated
    // runs, which are for comparing them, take one place unless told more.
    if (o.jobs == 0)
        o.jobs = o.plan.repeat > 1 ? 1 : processors();
    return -1;
}
