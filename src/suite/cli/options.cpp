#include "options.h"

#include <getopt.h>
#include <regex.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "parallel.h"
#include "table.h"
#include "test_folder.h"

namespace {

// getopt_long's view of the table: each option's value its row, past the
// letters' values.
constexpr int first_row = 256;

std::vector<option> long_options(const std::vector<Option> &table)
{
    std::vector<option> longs;
    for (size_t i = 0; i < table.size(); ++i)
        longs.push_back({table[i].name, table[i].argument != nullptr ? required_argument : no_argument, nullptr,
                         table[i].letter != 0 ? table[i].letter : first_row + static_cast<int>(i)});
    longs.push_back({nullptr, 0, nullptr, 0});
    return longs;
}

std::string short_options(const std::vector<Option> &table)
{
    std::string letters = ":";
    for (const Option &o : table)
        if (o.letter != 0)
            letters += std::string(1, o.letter) + (o.argument != nullptr ? ":" : "");
    return letters;
}

const Option *row_of(const std::vector<Option> &table, int value)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (value == (table[i].letter != 0 ? table[i].letter : first_row + static_cast<int>(i)))
            return &table[i];
    return nullptr;
}

// The tests the check knows: the nine built in, or those of --tests DIR,
// each held to --tolerance and told whether it is expected to fail.
Status load_tests(Options &o)
{
    if (o.tests_dir.empty()) {
        o.tests.assign(contracts().begin(), contracts().end());
    } else if (Status e = read_tests(o.tests_dir, o.tests)) {
        return Error{"--tests " + o.tests_dir + ": " + e->message(), 0, "Try 'suite --help'."};
    }
    std::vector<std::string> names;
    names.reserve(o.tests.size());
    for (Contract &c : o.tests) {
        c.tolerance = o.tolerance;
        names.push_back(c.name);
    }
    for (const std::string &name : o.xfail) {
        auto c = std::find_if(o.tests.begin(), o.tests.end(), [&](const Contract &t) { return t.name == name; });
        if (c == o.tests.end())
            return usage_error("--xfail names no test '" + name + "'" + did_you_mean(name, names));
        c->expected_to_fail = true;
    }
    o.plan.tests = o.tests;
    o.plan.tests_dir = o.tests_dir;
    return std::nullopt;
}

// Which shard a test falls in: by its name's bytes alone, the same on any
// machine and in any order of listing.
unsigned shard_of(const std::string &name, unsigned shards)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return static_cast<unsigned>(h % shards) + 1;
}

// The tests the names after the options left, those --filter matches, and
// of them the shard's.
Status select_tests(Options &o)
{
    std::vector<const Contract *> &chosen = o.plan.programs;
    if (!o.filter.empty()) {
        regex_t re;
        if (const int e = regcomp(&re, o.filter.c_str(), REG_EXTENDED | REG_NOSUB); e != 0) {
            char why[256];
            regerror(e, &re, why, sizeof why);
            return usage_error("--filter '" + o.filter + "' is no regular expression: " + why);
        }
        std::erase_if(chosen, [&re](const Contract *c) { return regexec(&re, c->name.c_str(), 0, nullptr, 0) != 0; });
        regfree(&re);
        if (chosen.empty())
            return usage_error("no test's name matches --filter '" + o.filter + "'");
    }
    if (o.shards > 0) {
        std::erase_if(chosen, [&o](const Contract *c) { return shard_of(c->name, o.shards) != o.shard; });
        o.plan.shard = std::to_string(o.shard) + "/" + std::to_string(o.shards);
    }
    return std::nullopt;
}

// What the check as a whole follows from the options and the folders.
Status settle(Options &o)
{
    // Several builds are compared: until every comparison is decided, unless
    // the rounds are given.  A count is the same on every run: one is
    // enough.
    if (!o.repeat_given && !o.count && (o.plan.builds.size() > 1 || !o.baselines.empty()))
        o.plan.until_decided = true;
    if (!o.plan.until_decided && (o.max_repeat > 0 || o.plan.budget > 0))
        return usage_error(std::string(o.max_repeat > 0 ? "--max-repeat" : "--budget") +
                           " bounds --repeat auto, which this check does not use");
    if (o.plan.until_decided)
        o.plan.repeat = o.max_repeat > 0 ? o.max_repeat : default_max_repeat;
    if (o.counter_given && !o.count)
        return usage_error("--counter says what counts with --count instructions, which this check does not ask for");
    if (!o.cpu.empty() && !o.runner.empty())
        return usage_error("--runner and --cpu cannot go together: --cpu is QEMU's, and the runner says how each "
                           "program starts");
    if (o.count) {
        // The counter is itself a runner, and would count one given.
        if (!o.runner.empty())
            return usage_error("--runner and --count instructions cannot go together: the count would be the "
                               "runner's too");
        o.plan.metrics = {counted.begin(), counted.end()};
        if (!o.limit_given)
            o.plan.limit = default_count_limit;
    }
    // Programs measured side by side disturb each other's figures: repeated
    // runs, which are for comparing them, take one place unless told more.
    // Counts are not disturbed: a program a processor.
    if (o.jobs == 0)
        o.jobs = o.plan.repeat > 1 && !o.count ? 1 : processors();
    return std::nullopt;
}

} // namespace

Status parse_options(int argc, char **argv, Options &o)
{
    const std::vector<Option> &table = option_table();
    const std::vector<option> longs = long_options(table);
    const std::string letters = short_options(table);
    opterr = 0;
    for (int c = 0; (c = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr)) != -1;) {
        if (c == ':') {
            const Option *row = row_of(table, optopt);
            return usage_error(row != nullptr && row->wanted != nullptr ? row->wanted
                                                                        : std::string(argv[optind - 1]) + " needs a value");
        }
        const Option *row = row_of(table, c);
        if (c == '?' || row == nullptr) {
            const std::string word = argv[optind - 1];
            std::vector<std::string> names;
            names.reserve(table.size());
            for (const Option &l : table)
                names.push_back(std::string("--") + l.name);
            return usage_error("unknown option '" + word + "'" + did_you_mean(word.substr(0, word.find('=')), names));
        }
        if (Status e = row->take(optarg, o))
            return e;
        // Help is given at once, whatever follows it.
        if (o.action == Options::Action::help)
            return std::nullopt;
    }
    if (o.action != Options::Action::check && o.action != Options::Action::list)
        return std::nullopt;
    if (Status e = load_tests(o))
        return e;
    if (o.action == Options::Action::list)
        return std::nullopt;
    if (Status e = take_words(argv + optind, argc - optind, o.reference_label, o))
        return e;
    if (Status e = select_tests(o))
        return e;
    return settle(o);
}
