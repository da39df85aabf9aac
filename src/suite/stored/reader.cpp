/*
 * Carries out the parser's callbacks for JsonWalk. Each object or array that opens pushes a Frame
 * holding its pattern (its path with every index dropped), the key being read and the entries
 * counted so far. Closing a frame pops it, tells the reader through ended() and counts it as one
 * entry of the array around it. Scalars go to the reader's read() and are counted the same way.
 * Depth, keys per object and entries per array are bounded, only the first failure is kept, and a
 * callback that returns false stops the parser.
 */
#include "reader.h"

#include <algorithm>

#include "escape.h"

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
    // Few keys are looked up in a list; many, such as one for each of a
    // thousand tests, in a set.  A failure's path ends at this key.
    Frame &f = frames_.back();
    // Set before either check below, so that a duplicate or excess key's failure path ends at it;
    // it is copied here because the key is moved into the set further down.
    f.key = k;
    const bool few = f.many.empty();
    if (few ? std::find(f.keys.begin(), f.keys.end(), k) != f.keys.end() : f.many.contains(k))
        return fail("the key " + json_string(k) + " twice");
    const size_t most = most_keys(f.pattern);
    // The limit is compared before the new key is stored: with the default of 64, the 65th key
    // fails, so only an object whose pattern gets a larger most_keys ever reaches the set.
    if ((few ? f.keys.size() : f.many.size()) == most)
        return fail("more than " + std::to_string(most) + " keys in one object");
    if (few && f.keys.size() < few_keys) {
        f.keys.push_back(k);
    } else {
        // At the 65th key of such an object the 64 in the list are copied into the set; from then
        // on many is not empty, so every later lookup uses the set.
        if (few)
            f.many.insert(f.keys.begin(), f.keys.end());
        f.many.insert(std::move(k));
    }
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
    // The pattern is taken before the push, so it is where this object or array sits in its
    // parent; the outermost frame gets an empty one.
    frames_.push_back({object, frames_.empty() ? "" : pattern(), {}, 0, {}, {}});
    return true;
}

bool JsonWalk::close()
{
    // Moved out before the pop destroys the frame; step() then counts the closed object or array
    // as one entry of the array around it, where there is one.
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
