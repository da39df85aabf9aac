/*
 * Holds the one table of report formats and looks rows up in it: formats returns the whole table,
 * format finds a row by its key, and standard_stream finds the row flagged standard. A key that
 * matches no row gets that standard row, so a lookup always yields a row.
 */
#include "formats.h"

// Each format's writer, in a file of its own.
std::unique_ptr<Streamed> text_report(const Shown &shown);
std::unique_ptr<Streamed> tap_report(const Shown &shown);
void write_junit(std::FILE *to, const Report &r);
void write_json(std::FILE *to, const Report &r);
void write_markdown(std::FILE *to, const Report &r);
void write_html(std::FILE *to, const Report &r);

namespace {

// Only the text row sets standard; a file's row has a writer and no stream, a stream's row the
// reverse.
constexpr Format table[] = {
    {"text", "text", "", nullptr, text_report, true},
    {"tap", "TAP", "report as TAP version 13 instead of text", nullptr, tap_report, false},
    {"junit", "JUnit", "also write the results to FILE as JUnit XML", write_junit, nullptr, false},
    {"json", "JSON", "also write the results to FILE as JSON, as LLVM's lit does", write_json, nullptr, false},
    {"markdown", "Markdown", "also write the results to FILE as a Markdown table", write_markdown, nullptr, false},
    {"html", "HTML", "also write the results to FILE as a page with charts", write_html, nullptr, false},
};

} // namespace

std::span<const Format> formats()
{
    return table;
}

const Format &format(std::string_view key)
{
    for (const Format &f : table)
        if (key == f.key)
            return f;
    return standard_stream();
}

const Format &standard_stream()
{
    for (const Format &f : table)
        if (f.standard)
            return f;
    // Reached only if no row were flagged standard: the first row stands in.
    return table[0];
}
