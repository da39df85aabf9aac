/*
 * Writes JSON to a stream one token at a time, keeping a stack of the open objects and arrays.
 * Each frame records whether it is an object, its layout, how many members it has written and
 * whether a key awaits its value. Every value call checks that stack first, so a call out of order
 * aborts the program instead of writing malformed JSON. Layout::lines puts each member on its own
 * line; otherwise members are separated by ", ". Closing the outermost container ends the output
 * with a newline.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "escape.h"

void JsonWriter::misused(const char *what)
{
    std::fprintf(stderr, "suite: the JSON report was misused: %s\n", what);
    std::abort();
}

void JsonWriter::member()
{
    Frame &f = frames_.back();
    std::fputs(f.members > 0 ? "," : "", to_);
    // The indent is two spaces per enclosing frame, not counting this one: with one frame open
    // members start at column 0, and with three at column 4.
    if (f.layout == Layout::lines)
        std::fprintf(to_, "\n%*s", static_cast<int>(2 * (frames_.size() - 1)), "");
    else if (f.members > 0)
        std::fputc(' ', to_);
    ++f.members;
}

void JsonWriter::value()
{
    // A value with no frame open is the outermost value, so it needs no separator.
    if (frames_.empty())
        return;
    Frame &f = frames_.back();
    if (!f.object) {
        member();
        return;
    }
    // In an object the separator was already written by key(), so a value only clears the pending
    // key.
    if (!f.keyed)
        misused("a value without its key");
    f.keyed = false;
}

JsonWriter &JsonWriter::key(std::string_view k)
{
    if (frames_.empty() || !frames_.back().object || frames_.back().keyed)
        misused("a key outside an object, or two keys in a row");
    member();
    frames_.back().keyed = true;
    std::fprintf(to_, "%s: ", json_string(k).c_str());
    return *this;
}

void JsonWriter::open(bool object, Layout l)
{
    value();
    std::fputc(object ? '{' : '[', to_);
    frames_.push_back({object, l});
}

JsonWriter &JsonWriter::object(Layout l)
{
    open(true, l);
    return *this;
}

JsonWriter &JsonWriter::array(Layout l)
{
    open(false, l);
    return *this;
}

JsonWriter &JsonWriter::end()
{
    if (frames_.empty() || frames_.back().keyed)
        misused("an end with nothing open, or a key without its value");
    std::fputc(frames_.back().object ? '}' : ']', to_);
    frames_.pop_back();
    if (frames_.empty())
        std::fputc('\n', to_);
    return *this;
}

JsonWriter &JsonWriter::string(std::string_view s)
{
    value();
    std::fputs(json_string(s).c_str(), to_);
    return *this;
}

JsonWriter &JsonWriter::number(double v, const char *format)
{
    // NaN and infinities have no JSON form, so they are written as null.
    if (!std::isfinite(v))
        return null();
    value();
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    // "-0" is JSON, but says nothing a reader wants.
    std::fputs(std::string(buf) == "-0" ? "0" : buf, to_);
    return *this;
}

JsonWriter &JsonWriter::integer(long long v)
{
    value();
    std::fprintf(to_, "%lld", v);
    return *this;
}

JsonWriter &JsonWriter::boolean(bool v)
{
    value();
    std::fputs(v ? "true" : "false", to_);
    return *this;
}

JsonWriter &JsonWriter::null()
{
    value();
    std::fputs("null", to_);
    return *this;
}
