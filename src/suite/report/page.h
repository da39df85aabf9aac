// The HTML page's parts, for its two files: the page (html.cpp) and its
// charts (chart.cpp).  Only the page uses them.
#ifndef SUITE_PAGE_H
#define SUITE_PAGE_H

#include <cstdio>
#include <string>
#include <string_view>

#include "check.h"

// Text from outside, made safe for the page.
std::string page_text(std::string_view s);

// A comparison's verdict in words: "slower", "the same", "undecided,
// leaning faster", "undecided: too few runs".
std::string verdict_words(const Comparison &c, Metric m);

// A cell's verdict as a table's cell: a symbol for the eye and the words for
// everyone, never by colour alone, with more after it, and linking to its
// details where they are.
std::string verdict_cell(const Cell &c, const std::string &more = "", const std::string &details = "");

// A chart of every run of the program, for the metric, and its table.
void chart(std::FILE *to, const Check &s, size_t program, Metric m);

#endif
