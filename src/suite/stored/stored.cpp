#include "stored.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "escape.h"
#include "kinds.h"

namespace {

using json = nlohmann::json;

// Most keys an object may have and entries an array: far beyond any real
// check (1000 runs of 9 programs in 100 builds), so that a hostile file is
// refused before it costs much.
constexpr size_t most_keys = 64;
constexpr size_t most_entries = 1000000;

// A value as the parser hands it over.
struct Value {
    enum Type { null, boolean, integer, number, string, object, array } type;
    double num = 0;
    std::string text;
};

const char *type_words(Value::Type t)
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

struct Frame {
    bool object;
    std::string pattern;           // its own path, every index left out: "tests[].runs[]"
    std::string key;               // in an object, the key of the value being read
    size_t index = 0;              // in an array, the entries read so far
    std::vector<std::string> keys; // in an object, the keys read so far
};

// Reads the check as the parser goes, keeping only what a comparison needs:
// each test's runs, and what the check says of itself.  Every other key is
// passed over, whatever it holds.
class Reader : public nlohmann::json_sax<json> {
public:
    explicit Reader(Stored &into) : s_(into) {}

    std::string error; // empty until something is wrong
    size_t offset = 0; // where, for the parser's own errors

    bool null() override { return value({Value::null, 0, {}}); }
    bool boolean(bool) override { return value({Value::boolean, 0, {}}); }
    bool number_integer(number_integer_t v) override { return value({Value::integer, static_cast<double>(v), {}}); }
    bool number_unsigned(number_unsigned_t v) override
    {
        return value({Value::integer, static_cast<double>(v), {}});
    }
    bool number_float(number_float_t v, const string_t &) override { return value({Value::number, v, {}}); }
    bool string(string_t &v) override { return value({Value::string, 0, std::move(v)}); }
    bool binary(binary_t &) override { return fail("binary data, which JSON does not have"); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &k) override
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

    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &e) override
    {
        offset = position;
        // The parser's words, less its own prefix: "[json.exception.parse_error.101] parse error at line 1,
        // column 2: syntax error while parsing value - invalid literal; last read: 'N'", or
        // "[json.exception.out_of_range.406] number overflow parsing '1e999'".
        std::string what = e.what();
        if (const size_t dash = what.find(" - "); dash != std::string::npos)
            what = what.substr(dash + 3);
        else if (const size_t id = what.find("] "); what.starts_with("[json.") && id != std::string::npos)
            what = what.substr(id + 2);
        error = "at byte " + std::to_string(position > 0 ? position - 1 : 0) + ": " + what;
        return false;
    }

    // Once the parser has read the whole file.
    bool finish();

private:
    Stored &s_;
    std::vector<Frame> frames_;
    bool top_seen_ = false;
    std::optional<size_t> rounds_;
    bool has_tests_ = false;
    std::vector<std::string> build_labels_;
    // The test and run being read.
    std::string test_name_;
    std::string test_code_;
    std::string test_output_;
    std::string test_kind_;
    std::vector<StoredRun> runs_;
    StoredRun run_;
    std::string run_code_;
    std::string run_kind_;
    unsigned run_figures_ = 0;   // which figures the run has, a bit for each metric
    unsigned check_figures_ = 0; // and the first run that has any
    std::string host_key_;

    // The path of the value being read, as a reader of the file would look it
    // up: tests[3].runs[7].wall_time.
    std::string path() const
    {
        std::string p;
        for (const Frame &f : frames_)
            p += f.object ? (p.empty() ? "" : ".") + f.key : "[" + std::to_string(f.index) + "]";
        return p.empty() ? "the top" : p;
    }

    // The same with every index left out: tests[].runs[].wall_time.
    std::string pattern() const
    {
        const Frame &f = frames_.back();
        return f.object ? (f.pattern.empty() ? "" : f.pattern + ".") + f.key : f.pattern + "[]";
    }

    bool fail(const std::string &what)
    {
        if (error.empty())
            error = "at " + path() + ": " + what;
        return false;
    }

    bool expect(const Value &v, Value::Type t)
    {
        const bool fits = v.type == t || (t == Value::number && v.type == Value::integer);
        return fits || fail(std::string("expected ") + type_words(t) + ", found " + type_words(v.type));
    }

    bool open(bool object)
    {
        if (frames_.size() == stored_max_depth)
            return fail("nested more than " + std::to_string(stored_max_depth) + " deep");
        if (frames_.empty()) {
            if (!object)
                return fail("an array, where a check is an object");
            top_seen_ = true;
        } else if (!start(object ? Value::object : Value::array)) {
            return false;
        }
        frames_.push_back({object, frames_.empty() ? "" : pattern(), {}, 0, {}});
        return true;
    }

    bool close()
    {
        const std::string p = std::move(frames_.back().pattern);
        frames_.pop_back();
        if (p == "tests[]" && !end_test())
            return false;
        if (p == "tests[].runs[]" && !end_run())
            return false;
        return step();
    }

    // A value has been read where the innermost frame is: an array counts it.
    bool step()
    {
        if (!frames_.empty() && !frames_.back().object && ++frames_.back().index > most_entries)
            return fail("more than " + std::to_string(most_entries) + " entries in one array");
        return true;
    }

    bool start(Value::Type t);
    bool value(Value &&v);
    bool end_run();
    bool end_test();
};

// An object or array begins: where the check's shape has one, it must be
// one.
bool Reader::start(Value::Type t)
{
    const std::string p = pattern();
    has_tests_ = has_tests_ || p == "tests";
    if (p == "builds" || p == "tests" || p == "tests[].runs")
        return expect({t, 0, {}}, Value::array);
    if (p == "builds[]" || p == "tests[]" || p == "tests[].runs[]" || p == "suite" || p == "suite.host" ||
        p == "suite.contracts" || p == "suite.min_effects" || p == "estimators")
        return expect({t, 0, {}}, Value::object);
    // Anything else is passed over; a known scalar key may not hold one.
    static const char *scalars[] = {"rounds", "stopped", "signal", "builds[].label", "tests[].name", "tests[].code",
                                    "tests[].kind", "tests[].output", "tests[].runs[].code", "tests[].runs[].kind",
                                    "tests[].runs[].wall_time", "tests[].runs[].exec_time", "tests[].runs[].sys_time",
                                    "tests[].runs[].peak_rss_kib"};
    for (const char *known : scalars)
        if (p == known)
            return fail(std::string("expected a value, found ") + type_words(t));
    return true;
}

bool Reader::value(Value &&v)
{
    if (frames_.empty())
        return fail(std::string("found ") + type_words(v.type) + ", where a check is an object");
    // A figure of a run, read without building its path, as most values
    // are: finite, not negative, and within reason.
    if (frames_.back().object && std::string_view(frames_.back().pattern) == "tests[].runs[]") {
        const std::string &k = frames_.back().key;
        if (const MetricInfo *i = metric_keyed(k)) {
            if (!expect(v, i->unit == Unit::time ? Value::number : Value::integer))
                return false;
            const double most = i->unit == Unit::time ? 1e7 : 1e15;
            if (!std::isfinite(v.num) || v.num < 0 || v.num > most)
                return fail("a figure out of range");
            Figures &f = run_.figures ? *run_.figures : run_.figures.emplace();
            f[i->metric] = v.num;
            run_figures_ |= 1U << static_cast<unsigned>(i->metric);
            return step();
        }
        if (k == "code" || k == "kind") {
            if (!expect(v, Value::string))
                return false;
            (k == "code" ? run_code_ : run_kind_) = v.text;
        }
        return step();
    }
    const std::string p = pattern();
    if (p == "rounds") {
        if (!expect(v, Value::integer))
            return false;
        if (v.num < 0 || v.num > 1e6)
            return fail("a count of rounds out of range");
        rounds_ = static_cast<size_t>(v.num);
    } else if (p == "builds[].label") {
        if (!expect(v, Value::string))
            return false;
        build_labels_.push_back(v.text);
    } else if (p == "tests[].name" || p == "tests[].code" || p == "tests[].output" || p == "tests[].kind") {
        if (!expect(v, Value::string))
            return false;
        (p == "tests[].name"   ? test_name_
         : p == "tests[].code" ? test_code_
         : p == "tests[].kind" ? test_kind_
                               : test_output_) = std::move(v.text);
    } else if (p == "stopped" || p == "signal") {
        if (v.type != Value::null && !expect(v, Value::string))
            return false;
        (p == "stopped" ? s_.stopped : s_.signal) = std::move(v.text);
    } else if (p == "suite.version" || p == "suite.started") {
        if (!expect(v, Value::string))
            return false;
        (p == "suite.version" ? s_.version : s_.started) = std::move(v.text);
    } else if (p == "suite.host.name" || p == "suite.host.processor" || p == "suite.host.kernel") {
        if (!expect(v, Value::string))
            return false;
        (p == "suite.host.name" ? s_.machine.name : p == "suite.host.processor" ? s_.machine.processor
                                                                                : s_.machine.kernel) = std::move(v.text);
    } else if (p == "suite.host.processors") {
        if (!expect(v, Value::integer))
            return false;
        if (v.num < 0 || v.num > 1e6)
            return fail("a count of processors out of range");
        s_.machine.processors = static_cast<long>(v.num);
    } else if (p == "suite.time_limit") {
        if (!expect(v, Value::number))
            return false;
        if (!(v.num > 0 && v.num <= 86400))
            return fail("a time limit out of range");
        s_.limit = v.num;
    } else if (p == "suite.runner") {
        if (v.type != Value::null && !expect(v, Value::string))
            return false;
        s_.runner = v.text;
    } else if (p.starts_with("suite.contracts.") || p.starts_with("suite.min_effects.") ||
               p.starts_with("estimators.")) {
        if (!expect(v, Value::string))
            return false;
        const std::string &k = frames_.back().key;
        (p.starts_with("suite.contracts.") ? s_.contracts
         : p.starts_with("estimators.")    ? s_.estimators
                                           : s_.effects)[k] = std::move(v.text);
    }
    return step();
}

// How a stored code reads back: each run passed, failed or did not run.
std::optional<Fault> fault_of(const std::string &code)
{
    if (code == "PASS")
        return Fault::none;
    if (code == "FAIL")
        return Fault::wrong_output;
    if (code == "SKIPPED")
        return Fault::not_run;
    return std::nullopt;
}

// A kind as a stored check names it, where it names one; empty where not,
// and none for a key of no kind.
std::optional<const Kind *> kind_of(const std::string &key)
{
    if (key.empty())
        return nullptr;
    if (const Kind *k = kind_named(key))
        return k;
    return std::nullopt;
}

bool Reader::end_run()
{
    if (run_code_.empty())
        return fail("a run without its code");
    const std::optional<Fault> f = fault_of(run_code_);
    if (!f || *f == Fault::not_run)
        return fail("a run's code " + json_string(run_code_) + ", where a run is PASS or FAIL");
    // Every run that has figures has the same ones as the first.
    if (run_figures_ != 0 && check_figures_ == 0)
        check_figures_ = run_figures_;
    if (run_figures_ != 0 && run_figures_ != check_figures_)
        return fail("a run with only some of its figures");
    // A run names the kind of its failure; one of an older suite does not.
    const std::optional<const Kind *> k = kind_of(run_kind_);
    const bool fits = !k || !*k ||
                      (*f == Fault::none ? (*k)->fault == Fault::none
                                         : (*k)->count == Count::failed && (*k)->fault != Fault::flaky);
    if (!k || !fits)
        return fail("a run's kind " + json_string(run_kind_) + ", which is not a kind its code " +
                    json_string(run_code_) + " allows");
    run_.fault = *k ? (*k)->fault : *f;
    run_.named = *k != nullptr;
    runs_.push_back(run_);
    run_ = {};
    run_code_.clear();
    run_kind_.clear();
    run_figures_ = 0;
    return true;
}

bool Reader::end_test()
{
    if (test_name_.empty() || test_code_.empty())
        return fail("a test without its name or code");
    std::string label;
    std::string program = test_name_;
    if (const size_t sep = test_name_.rfind(" :: "); sep != std::string::npos) {
        label = test_name_.substr(0, sep);
        program = test_name_.substr(sep + 4);
    }
    const Contract *contract = nullptr;
    for (const Contract &c : contracts())
        if (program == c.name)
            contract = &c;
    if (contract == nullptr)
        return fail("a test of " + json_string(program) + ", which is none of the programs");
    const std::optional<Fault> code = fault_of(test_code_);
    if (!code)
        return fail("a test's code " + json_string(test_code_) + ", where a test is PASS, FAIL or SKIPPED");
    if ((*code == Fault::none) != (!runs_.empty() && std::all_of(runs_.begin(), runs_.end(), [](const StoredRun &r) {
                                       return r.fault == Fault::none;
                                   })))
        return fail("a test whose code " + json_string(test_code_) + " its runs do not bear out");
    const std::optional<const Kind *> test_kind = kind_of(test_kind_);
    if (!test_kind || (*test_kind && std::string((*test_kind)->lit) != test_code_))
        return fail("a test's kind " + json_string(test_kind_) + ", which is not a kind its code " +
                    json_string(test_code_) + " allows");
    // The build it belongs to, by label; one build's tests carry none.
    StoredBuild *build = nullptr;
    for (StoredBuild &b : s_.builds)
        if (b.label == label)
            build = &b;
    if (build == nullptr)
        build = &s_.builds.emplace_back(StoredBuild{label, {}});
    for (const StoredCell &c : build->cells)
        if (c.program == contract)
            return fail("a second test of " + json_string(test_name_));
    StoredCell cell{contract, {}, std::move(runs_)};
    // How it failed, in the report's words: its first line names the kind.
    std::string first = test_output_.substr(0, test_output_.find('\n'));
    // A flaky cell's line says how its first failing run failed after
    // "; run N: ".
    if (const size_t at = first.find("; run "); first.starts_with("flaky: ") && at != std::string::npos)
        first = first.substr(std::min(first.size(), first.find(": ", at + 1) + 2));
    // Its kind is the first failed run's, as that run names it; a check of
    // an older suite names none, and its words tell what they can.
    cell.failure = {Fault::wrong_output, first, {}};
    const auto failed = std::find_if(cell.runs.begin(), cell.runs.end(), [](const StoredRun &r) { return r.fault != Fault::none; });
    if (failed != cell.runs.end() && failed->named)
        cell.failure.fault = failed->fault;
    else
        for (Fault f : {Fault::wrong_status, Fault::standard_error, Fault::left_running, Fault::signal, Fault::timeout,
                        Fault::missing, Fault::not_executable, Fault::keeper})
            if (first.starts_with(kind(f).words))
                cell.failure.fault = f;
    for (size_t at = test_output_.find('\n'); at != std::string::npos;) {
        const size_t next = test_output_.find('\n', at + 1);
        cell.failure.details.push_back(test_output_.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
    build->cells.push_back(std::move(cell));
    runs_.clear();
    test_name_.clear();
    test_code_.clear();
    test_kind_.clear();
    test_output_.clear();
    return true;
}

bool Reader::finish()
{
    if (!top_seen_)
        return fail("no check in it");
    if (!rounds_ || !has_tests_)
        return fail("no \"rounds\" or no \"tests\": not a check that suite wrote");
    // Labels as the builds list has them, and each build's runs as many as
    // the rounds that ran, or one more for a round cut short.
    for (const StoredBuild &b : s_.builds) {
        if (!b.label.empty() && std::find(build_labels_.begin(), build_labels_.end(), b.label) == build_labels_.end())
            return fail("tests of a build " + json_string(b.label) + " that \"builds\" does not list");
        for (const StoredCell &c : b.cells)
            if (c.runs.size() > *rounds_ + 1)
                return fail(std::to_string(c.runs.size()) + " runs of " + c.program->name + " after " +
                            std::to_string(*rounds_) + " rounds");
    }
    if (s_.builds.empty())
        return fail("no tests: nothing to compare with");
    s_.rounds = *rounds_;
    return true;
}

} // namespace

Status read_stored(const std::string &path, Stored &into)
{
    into = Stored{};
    into.path = path;
    const std::string name = text_quoted(path);
    // Not blocking, so that a FIFO nobody writes to is refused, not waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Error{"cannot read the stored check " + name, errno};
    struct stat st {};
    std::string wrong;
    if (fstat(fd, &st) != 0)
        wrong = std::string("cannot tell what it is: ") + std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        wrong = "it is a folder";
    else if (!S_ISREG(st.st_mode))
        wrong = "it is not a regular file";
    else if (st.st_size > stored_max_bytes)
        wrong = "it holds " + std::to_string(st.st_size) + " bytes, more than any check (" +
                std::to_string(stored_max_bytes) + ")";
    if (!wrong.empty()) {
        close(fd);
        return Error{"the stored check " + name + ": " + wrong};
    }
    // Whole, then parsed from memory: a character at a time from a stream
    // takes the parser twice as long.
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : 0;
            close(fd);
            if (n < 0)
                return Error{"cannot read the stored check " + name, code};
            break; // shorter than it said: it is parsed as far as it goes
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);
    Reader reader(into);
    bool read_whole = false;
    try {
        read_whole = json::sax_parse(text, &reader) && reader.finish();
    } catch (const json::exception &e) {
        reader.error = e.what();
    }
    if (!read_whole)
        return Error{"the stored check " + name + " " +
                     (reader.error.empty() ? std::string("could not be read") : reader.error)};
    return {};
}
