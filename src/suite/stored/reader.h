// Walking a JSON document as nlohmann's parser reads it, with the bounds
// that keep a hostile file cheap (depth, keys, entries), each value's path
// for what is wrong and where, and no tree built: a reader says what it
// keeps of each value, by where the value sits.
#ifndef SUITE_READER_H
#define SUITE_READER_H

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"

// No real check comes near these; a file past them is refused unread.
constexpr long stored_max_bytes = 64L << 20;
constexpr size_t stored_max_depth = 16;

// A stored check's file read whole, to parse from memory (a character at a
// time from a stream takes the parser twice as long); a folder, a FIFO, a
// file it may not read or one past stored_max_bytes is refused unread.  The
// error names it as name.
Status read_file(const std::string &path, const std::string &name, std::string &text);

// A value as the parser hands it over.
struct Value {
    enum Type { null, boolean, integer, number, string, object, array } type;
    double num = 0;
    std::string text;
};

class JsonWalk : public nlohmann::json_sax<nlohmann::json> {
public:
    // What was wrong, where, once the walk stopped short.
    Status failure;

    bool null() override { return scalar({Value::null, 0, {}}); }
    bool boolean(bool) override { return scalar({Value::boolean, 0, {}}); }
    bool number_integer(number_integer_t v) override { return scalar({Value::integer, static_cast<double>(v), {}}); }
    bool number_unsigned(number_unsigned_t v) override { return scalar({Value::integer, static_cast<double>(v), {}}); }
    bool number_float(number_float_t v, const string_t &) override { return scalar({Value::number, v, {}}); }
    bool string(string_t &v) override { return scalar({Value::string, 0, std::move(v)}); }
    bool binary(binary_t &) override { return fail("binary data, which JSON does not have"); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t &k) override;
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &e) override;

protected:
    // What the reader does as the walk goes: an object or array begins (not
    // the outermost) at the pattern, a scalar comes (pattern() says where,
    // built only where it is needed, so that most values are read without
    // building their path), or an object or array ends.  False stops the
    // walk.
    virtual bool started(const std::string &pattern, Value::Type t) = 0;
    virtual bool read(Value &&v) = 0;
    virtual bool ended(const std::string &pattern) = 0;
    // The most keys an object at the pattern may have: few, but for one
    // keyed by the tests, which may be many.
    virtual size_t most_keys(const std::string &) const { return few_keys; }
    static constexpr size_t few_keys = 64;
    static constexpr size_t most_entries = 1000000;

    // The pattern of the innermost object or array: "tests[].runs[]"; and
    // the key being read in it, where it is an object.
    const std::string &inner() const { return frames_.back().pattern; }
    bool in_object() const { return frames_.back().object; }
    const std::string &key() const { return frames_.back().key; }
    // The pattern of the value being read, every index left out:
    // "tests[].runs[].wall_time".
    std::string pattern() const;
    bool at_top() const { return frames_.empty(); }
    // In an array, the entries read of it so far.
    size_t index() const { return frames_.back().index; }
    bool seen_top() const { return top_seen_; }

    bool fail(const std::string &what);
    bool expect(const Value &v, Value::Type t);
    static const char *type_words(Value::Type t);

private:
    struct Frame {
        bool object;
        std::string pattern;           // its own path, every index left out: "tests[].runs[]"
        std::string key;               // in an object, the key of the value being read
        size_t index = 0;              // in an array, the entries read so far
        std::vector<std::string> keys; // in an object, the keys read so far, while they are few
        std::unordered_set<std::string> many; // and once they are more, all of them
    };

    // The path of the value being read, as a reader of the file would look it
    // up: tests[3].runs[7].wall_time.
    std::string path() const;
    bool open(bool object);
    bool close();
    bool scalar(Value &&v);
    // A value has been read where the innermost frame is: an array counts it.
    bool step();

    std::vector<Frame> frames_;
    bool top_seen_ = false;
};

#endif
