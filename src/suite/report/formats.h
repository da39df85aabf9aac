// The formats a check is reported in, one row each: the text report (the
// default) or TAP on standard output as programs finish, and JUnit XML,
// JSON, Markdown and HTML files written whole at the end.  The command line
// and main read the table; a new format is its writer's file and a row.
#ifndef SUITE_FORMATS_H
#define SUITE_FORMATS_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

#include "model.h"

// A report streamed to standard output: the header, one row of programs at
// a time in the programs' order as each is concluded, and the end.
class Streamed {
public:
    virtual ~Streamed() = default;
    virtual void begin(std::FILE *to, const Check &s) = 0;
    virtual void row(std::FILE *to, const Check &s, size_t program) = 0;
    virtual void end(std::FILE *to, const Report &r) = 0;
};

// How a streamed report is to look: the width of the terminal it goes to,
// and whether it shows every program's row however many there are.
struct Shown {
    size_t width = 80;
    bool every_row = false;
};

struct Format {
    const char *key;  // its option: --junit FILE for a file, --tap for a stream
    const char *name; // what messages call it: "JUnit"
    const char *help; // what --help says it does
    // A file, written once everything is known; none for a stream.
    void (*write)(std::FILE *to, const Report &r);
    // Standard output, fitted to the width of the terminal it goes to; none
    // for a file.
    std::unique_ptr<Streamed> (*stream)(const Shown &shown);
    bool standard; // the stream standard output gets unless another is asked for
};

std::span<const Format> formats();
// The row with this key: "json".
const Format &format(std::string_view key);
// The stream that standard output gets by default: the text report.
const Format &standard_stream();

#endif
