#include "reader.h"

#include "escape.h"

namespace {

// Most keys an object may have and entries an array: far beyond any real
// check (1000 runs of 9 programs in 100 builds), so that a hostile file is
// refused before it costs much.
constexpr size_t most_keys = 64;
constexpr size_t most_entries = 1000000;

} // namespace

const char *JsonWalk::type_words(Value::Type t)
{
    switch (t) {
    case Value::null: return "null";
    case Value::boolean: return "true or false";
    case Value::integer: return "a whole number";
    case Value::number: return "a number";
    case Value::string: return "a string";
    case Value::object: return "an object";
    case Value::array: return "an array";
    }
    return "a value";
}

bool JsonWalk::key(string_t &k)
{
    Frame &f = frames_.back();
    for (const std::string &seen : f.keys)
        if (seen == k)
            return fail("the key " + json_string(k) + " twice");
    if (f.keys.size() == most_keys)
        return fail("more than " + std::to_string(most_keys) + " keys in one object");
    f.keys.push_back(k);
    f.key = std::move(k);
    return true;
}

bool JsonWalk::parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &e)
{
    // The parser's words, less its own prefix: "[json.exception.parse_error.101] parse error at line 1,
    // column 2: syntax error while parsing value - invalid literal; last read: 'N'", or
    // "[json.exception.out_of_range.406] number overflow parsing '1e999'".
    std::string what = e.what();
    if (const size_t dash = what.find(" - "); dash != std::string::npos)
        what = what.substr(dash + 3);
    else if (const size_t id = what.find("] "); what.starts_with("[json.") && id != std::string::npos)
        what = what.substr(id + 2);
    if (!failure)
        failure = Error{"at byte " + std::to_string(position > 0 ? position - 1 : 0) + ": " + what};
    return false;
}

std::string JsonWalk::path() const
{
    // Appended a piece at a time: gcc 12 warns, wrongly, of a chain of +.
    std::string p;
    for (const Frame &f : frames_) {
        if (f.object)
            p.append(p.empty() ? "" : ".").append(f.key);
        else
            p.append("[").append(std::to_string(f.index)).append("]");
    }
    return p.empty() ? "the top" : p;
}

std::string JsonWalk::pattern() const
{
    const Frame &f = frames_.back();
    return f.object ? (f.pattern.empty() ? "" : f.pattern + ".") + f.key : f.pattern + "[]";
}

bool JsonWalk::fail(const std::string &what)
{
    if (!failure)
        failure = Error{"at " + path() + ": " + what};
    return false;
}

bool JsonWalk::expect(const Value &v, Value::Type t)
{
    const bool fits = v.type == t || (t == Value::number && v.type == Value::integer);
    return fits || fail(std::string("expected ") + type_words(t) + ", found " + type_words(v.type));
}

bool JsonWalk::open(bool object)
{
    if (frames_.size() == stored_max_depth)
        return fail("nested more than " + std::to_string(stored_max_depth) + " deep");
    if (frames_.empty()) {
        if (!object)
            return fail("an array, where a check is an object");
        top_seen_ = true;
    } else if (!started(pattern(), object ? Value::object : Value::array)) {
        return false;
    }
    frames_.push_back({object, frames_.empty() ? "" : pattern(), {}, 0, {}});
    return true;
}

bool JsonWalk::close()
{
    const std::string p = std::move(frames_.back().pattern);
    frames_.pop_back();
    return ended(p) && step();
}

bool JsonWalk::scalar(Value &&v)
{
    if (frames_.empty())
        return fail(std::string("found ") + type_words(v.type) + ", where a check is an object");
    return read(std::move(v)) && step();
}

bool JsonWalk::step()
{
    if (!frames_.empty() && !frames_.back().object && ++frames_.back().index > most_entries)
        return fail("more than " + std::to_string(most_entries) + " entries in one array");
    return true;
}
