// The text report's parts, for its two files: one build's lines (text.cpp)
// and several builds' tables (tables.cpp).  Only the text report uses them.
#ifndef SUITE_TEXT_H
#define SUITE_TEXT_H

#include <cstdio>
#include <string>
#include <vector>

#include "model.h"

// Columns a string takes on a terminal: one for each UTF-8 character.
size_t columns(const std::string &s);

std::string pad(const std::string &s, size_t width, bool right = false);

// Columns the programs' names take, "program" included.
size_t name_width(const Check &s);

// A paragraph broken between words to fit the width, each line after the
// first indented; a word wider than the width stays whole.
void wrapped(std::FILE *to, const std::string &text, size_t width, size_t indent = 2);

// Under which runner the programs ran, when they did, or under which
// counter, and whether from main or whole.
void runner_line(std::FILE *to, const Check &s, size_t width);

// The compared metrics that one build's table shows, a column each.
std::vector<Metric> alone_metrics(const Check &s);

// Whether each cell runs more than once.
bool repeated(const Check &s);

// How many runs each cell has: ", 6 runs each", ", in rounds until decided
// (at most 40)", or nothing.
std::string runs_text(const Check &s);

// How many rows were left out of a report of many programs, where any
// were, wrapped to width.
void hidden_rows(std::FILE *to, const Report &r, size_t width);

// Several builds, in tables that fit the width: the header and the first
// metric's table streamed as rows are ready, the rest at the end.
void begin_tables(std::FILE *to, const Check &s, size_t width);
void row_tables(std::FILE *to, const Check &s, size_t program, size_t width);
void end_tables(std::FILE *to, const Report &r, size_t width);

#endif
