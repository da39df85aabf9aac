// Writing JSON so that it cannot come out invalid: the writer alone puts
// the commas, the colons, the brackets and the line breaks, escapes every
// string and key, and writes a number that is not finite as null.  A
// container is written on one line, or with each member on a line of its
// own, indented by its depth; nothing else about layout is the caller's.
#ifndef SUITE_JSON_WRITER_H
#define SUITE_JSON_WRITER_H

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

class JsonWriter {
public:
    enum class Layout { line, lines };

    explicit JsonWriter(std::FILE *to) : to_(to) {}
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    // In an object, the key of the member whose value comes next.
    JsonWriter &key(std::string_view k);
    JsonWriter &object(Layout l = Layout::line);
    JsonWriter &array(Layout l = Layout::line);
    // Closes the innermost object or array; the outermost ends its line.
    JsonWriter &end();
    JsonWriter &string(std::string_view s);
    // A number as the format writes it ("%.6f", "%.0f", "%.6g"): one of
    // those that print a plain decimal.
    JsonWriter &number(double v, const char *format = "%.6g");
    JsonWriter &integer(long long v);
    JsonWriter &boolean(bool v);
    JsonWriter &null();

private:
    struct Frame {
        bool object;
        Layout layout;
        std::size_t members = 0;
        bool keyed = false; // in an object: a key written, its value to come
    };
    // A new member of the innermost container: the comma before it, and
    // its line where the container has a line for each.
    void member();
    // Before a value: the separator its container asks for, and in an
    // object, its key already written.
    void value();
    void open(bool object, Layout l);
    // A misuse is suite's own mistake, never a report's: stop rather than
    // write a file that no reader takes.
    [[noreturn]] static void misused(const char *what);

    std::FILE *to_;
    std::vector<Frame> frames_;
};

#endif
