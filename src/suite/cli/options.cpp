#include "options.h"

#include <getopt.h>

#include <string>
#include <vector>

#include "table.h"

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
    if (o.action != Options::Action::check)
        return std::nullopt;
    if (Status e = take_words(argv + optind, argc - optind, o.reference_label, o))
        return e;
    return settle(o);
}
