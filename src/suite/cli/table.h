// The options, one row each: the name, the letter, the argument, the help
// line and how the value is taken.  The parser, --help and "did you mean"
// all read this one table; each report format adds its row from the
// formats' table.
#ifndef SUITE_TABLE_H
#define SUITE_TABLE_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"

struct Option {
    const char *name;     // the long name: "jobs"
    char letter;          // its one letter, or 0: 'j'
    const char *argument; // what it takes, "N"; none for a flag
    std::string help;     // what --help says of it; empty for one shown with the row before
    // Takes the option and its value (none for a flag) into the options.
    std::function<Status(const char *value, Options &o)> take;
    // What a missing value is told, where more than that one is needed.
    const char *wanted = nullptr;
};

const std::vector<Option> &option_table();

// A bad command line: the message, and where to look.
Error usage_error(std::string message);

// "; did you mean 'NAME'?" for the one name within two edits of word, the
// nearest; empty when there is none.
std::string did_you_mean(std::string_view word, const std::vector<std::string> &names);

// The folders and program names after the options, into the plan's builds
// and programs.
Status take_words(char **words, int count, const std::string &reference_label, Options &o);

#endif
