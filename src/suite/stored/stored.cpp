/*
 * Reads a stored check, a JSON document as the report writes it, into a Stored without building a
 * tree. CheckReader gets each value from JsonWalk and checks its type and range against where it
 * sits, keeping only what a comparison needs. A run's values gather in run_ and are checked and
 * appended when the run object ends. A test's values gather likewise and become a StoredCell in
 * the build picked by the label in its name when the test object ends. finish() checks the whole
 * once parsing ends, and read_stored ties reading the file, parsing and finish() together.
 */
#include "stored.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "escape.h"
#include "json_keys.h"
#include "kinds.h"
#include "reader.h"

namespace {

// Where each value a comparison needs sits in a check, every index left
// out: "tests[].runs[].code", from the keys the JSON report writes.
struct Paths {
    static std::string in(const std::string &outer, const char *k) { return outer + "." + k; }

    std::string rounds = key::rounds;
    std::string stopped = key::stopped;
    std::string signal = key::signal;
    std::string builds = key::builds;
    std::string build = builds + "[]";
    std::string build_label = in(build, key::label);
    std::string build_target = in(build, key::target);
    std::string build_count = in(build, key::count);
    std::string tests = key::tests;
    std::string test = tests + "[]";
    std::string test_name = in(test, key::name);
    std::string test_code = in(test, key::code);
    std::string test_kind = in(test, key::kind);
    std::string test_output = in(test, key::output);
    std::string test_metrics = in(test, key::metrics);
    std::string runs = in(test, key::runs);
    std::string run = runs + "[]";
    std::string suite = key::suite;
    std::string version = in(suite, key::version);
    std::string started = in(suite, key::started);
    std::string host = in(suite, key::host);
    std::string host_name = in(host, key::name);
    std::string processor = in(host, key::processor);
    std::string processors = in(host, key::processors);
    std::string kernel = in(host, key::kernel);
    std::string time_limit = in(suite, key::time_limit);
    std::string runner = in(suite, key::runner);
    std::string contracts = in(suite, key::contracts);
    std::string min_effects = in(suite, key::min_effects);
    std::string estimators = key::estimators;
    std::string count = in(suite, key::count);
    std::string counted_from = in(test, key::counted_from);
    std::string functions = in(test, key::functions);
    std::string function = functions + "[]";
    std::string function_part = function + "[]";
};

const Paths &paths()
{
    // Built on first use and kept for the rest of the process, so comparing a value's pattern
    // builds no strings.
    static const Paths p;
    return p;
}

// Reads the check as the parser goes, keeping only what a comparison needs:
// each test's runs, and what the check says of itself.  Every other key is
// passed over, whatever it holds.
class CheckReader final : public JsonWalk {
public:
    CheckReader(std::span<const Contract> tests, bool folder, Stored &into) : tests_(tests), folder_(folder), s_(into) {}

    // Once the parser has read the whole file.
    bool finish();

private:
    bool started(const std::string &p, Value::Type t) override;
    bool read(Value &&v) override;
    bool ended(const std::string &p) override;
    // The contracts, a key for each test.
    size_t most_keys(const std::string &p) const override { return p == paths().contracts ? most_entries : few_keys; }
    bool read_run(Value &&v);
    bool end_run();
    bool end_test();
    void clear_test();

    std::span<const Contract> tests_;
    bool folder_;
    Stored &s_;
    // Unset until "rounds" is read, so finish() can tell a missing key from a count of 0.
    std::optional<size_t> rounds_;
    bool has_tests_ = false;
    // Labels in the order read; each build's target and count are kept under the last of them.
    std::vector<std::string> build_labels_;
    std::map<std::string, std::string> build_targets_;            // by label
    std::map<std::string, CountConditions> build_counts_;          // by label
    // The test and run being read.
    std::string test_name_;
    std::string test_code_;
    std::string test_output_;
    std::string test_kind_;
    std::vector<StoredRun> runs_;
    StoredRun run_;
    std::string run_code_;
    std::string run_kind_;
    std::map<std::string, double> test_functions_;
    std::string function_name_;
    bool test_whole_process_ = false;
    Figures test_of_file_;
    std::string test_digest_;
    unsigned run_figures_ = 0;   // which figures the run has, a bit for each metric
    // check_figures_ is never cleared between tests, so every run in the file that has figures
    // must have the same ones as the first such run.
    unsigned check_figures_ = 0; // and the first run that has any
};

// An object or array begins: where the check's shape has one, it must be
// one.
bool CheckReader::started(const std::string &p, Value::Type t)
{
    const Paths &at = paths();
    // Set however "tests" begins; one that is not an array fails just below, so finish() only sees
    // it set for an array.
    has_tests_ = has_tests_ || p == at.tests;
    if (p == at.builds || p == at.tests || p == at.runs || p == at.functions || p == at.function)
        return expect({t, 0, {}}, Value::array);
    // Only an object at builds[].count is required to be one; a scalar there is passed over.
    if (p == at.build || p == at.test || p == at.run || p == at.suite || p == at.host || p == at.contracts ||
        p == at.min_effects || p == at.estimators || p == at.count || p == at.test_metrics ||
        (p == at.build_count && t == Value::object))
        return expect({t, 0, {}}, Value::object);
    // Anything else is passed over; a known scalar key may not hold one.
    std::vector<std::string> scalars = {at.rounds,    at.stopped,   at.signal,    at.build_label,
                                        at.test_name, at.test_code, at.test_kind, at.test_output,
                                        Paths::in(at.run, key::code), Paths::in(at.run, key::kind)};
    for (const MetricInfo &i : metric_table())
        scalars.push_back(Paths::in(at.run, i.key));
    scalars.push_back(Paths::in(at.run, key::voluntary_switches));
    if (std::find(scalars.begin(), scalars.end(), p) != scalars.end())
        return fail(std::string("expected a value, found ") + type_words(t));
    return true;
}

bool CheckReader::ended(const std::string &p)
{
    if (p == paths().test)
        return end_test();
    if (p == paths().run)
        return end_run();
    return true;
}

// A value of a run: a figure, finite, not negative and within reason, or
// its code or kind.
bool CheckReader::read_run(Value &&v)
{
    // A time is a number of at most 1e7 and every other unit a whole number of at most 1e15;
    // negative, infinite and larger values fail.
    if (const MetricInfo *i = metric_keyed(key())) {
        if (!expect(v, i->unit == Unit::time ? Value::number : Value::integer))
            return false;
        const double most = i->unit == Unit::time ? 1e7 : 1e15;
        if (!std::isfinite(v.num) || v.num < 0 || v.num > most)
            return fail("a figure out of range");
        // A run's figures are made on its first figure, so a run that has none keeps them unset.
        Figures &f = run_.figures ? *run_.figures : run_.figures.emplace();
        f[i->metric] = v.num;
        run_figures_ |= 1U << static_cast<unsigned>(i->metric);
        return true;
    }
    if (key() == key::voluntary_switches) {
        if (!expect(v, Value::integer))
            return false;
        if (v.num < 0 || v.num > 1e15)
            return fail("a count of waits out of range");
        Figures &f = run_.figures ? *run_.figures : run_.figures.emplace();
        f.voluntary_switches = static_cast<long>(v.num);
        return true;
    }
    if (key() == key::code || key() == key::kind) {
        if (!expect(v, Value::string))
            return false;
        (key() == key::code ? run_code_ : run_kind_) = std::move(v.text);
    }
    // Any other key of a run is passed over, whatever it holds.
    return true;
}

bool CheckReader::read(Value &&v)
{
    const Paths &at = paths();
    // Most values are a run's: read without building their path.
    if (in_object() && inner() == at.run)
        return read_run(std::move(v));
    const std::string p = pattern();
    // A null carries no text, so where a key allows null it is kept as an empty string.
    const bool string_or_null = v.type == Value::null || v.type == Value::string;
    if (p == at.rounds) {
        if (!expect(v, Value::integer))
            return false;
        if (v.num < 0 || v.num > 1e6)
            return fail("a count of rounds out of range");
        rounds_ = static_cast<size_t>(v.num);
    } else if (p == at.build_label) {
        if (!expect(v, Value::string))
            return false;
        build_labels_.push_back(v.text);
    } else if (p == at.build_target && !build_labels_.empty()) {
        if (!string_or_null && !expect(v, Value::string))
            return false;
        build_targets_[build_labels_.back()] = std::move(v.text);
    } else if (inner() == at.build_count && !build_labels_.empty()) {
        // Every value in a build's count object must be a string, even under a key that is not one
        // of the five kept.
        if (!expect(v, Value::string))
            return false;
        CountConditions &c = build_counts_[build_labels_.back()];
        for (auto [name, field] : {std::pair{key::counter, &c.counter}, std::pair{key::tool, &c.tool},
                                   std::pair{key::libc, &c.libc}, std::pair{key::environment, &c.environment},
                                   std::pair{key::processor, &c.processor}})
            if (key() == name)
                *field = v.text;
    } else if (p == at.test_name || p == at.test_code || p == at.test_output || p == at.test_kind) {
        if (!expect(v, Value::string))
            return false;
        (p == at.test_name   ? test_name_
         : p == at.test_code ? test_code_
         : p == at.test_kind ? test_kind_
                             : test_output_) = std::move(v.text);
    } else if (p == at.stopped || p == at.signal) {
        if (!string_or_null && !expect(v, Value::string))
            return false;
        (p == at.stopped ? s_.stopped : s_.signal) = std::move(v.text);
    } else if (p == at.version || p == at.started) {
        if (!expect(v, Value::string))
            return false;
        (p == at.version ? s_.version : s_.started) = std::move(v.text);
    } else if (p == at.host_name || p == at.processor || p == at.kernel) {
        if (!expect(v, Value::string))
            return false;
        (p == at.host_name ? s_.machine.name : p == at.processor ? s_.machine.processor : s_.machine.kernel) =
            std::move(v.text);
    } else if (p == at.processors) {
        if (!expect(v, Value::integer))
            return false;
        if (v.num < 0 || v.num > 1e6)
            return fail("a count of processors out of range");
        s_.machine.processors = static_cast<long>(v.num);
    } else if (p == at.time_limit) {
        if (!expect(v, Value::number))
            return false;
        // Only a limit above 0 and at most 86400 passes; 0 itself fails.
        if (!(v.num > 0 && v.num <= 86400))
            return fail("a time limit out of range");
        s_.limit = v.num;
    } else if (p == at.runner) {
        if (!string_or_null && !expect(v, Value::string))
            return false;
        s_.runner = v.text;
    } else if (p == at.function_part) {
        // A function's name, then its own count.
        if (index() == 0 && expect(v, Value::string))
            function_name_ = std::move(v.text);
        else if (index() == 1 && expect(v, Value::integer))
            test_functions_[function_name_] = v.num;
        else
            return !failure && fail("a function's name and count, and nothing more");
    } else if (inner() == at.test_metrics) {
        // Of a test's figures, only those read of its program's file are
        // not in its runs.
        const MetricInfo *i = metric_keyed(key());
        if (key() == key::hash) {
            if (!expect(v, Value::string))
                return false;
            test_digest_ = std::move(v.text);
        } else if (i != nullptr && i->source == Source::file) {
            if (!expect(v, Value::integer))
                return false;
            if (v.num < 0 || v.num > 1e15)
                return fail("a figure out of range");
            test_of_file_[i->metric] = v.num;
        }
    } else if (p == at.counted_from) {
        if (!expect(v, Value::string))
            return false;
        test_whole_process_ = v.text == "start";
    } else if (inner() == at.count) {
        if (!expect(v, Value::string))
            return false;
        // The suite's count is made on its first string, so an empty count object leaves it unset.
        CountConditions &c = s_.count ? *s_.count : s_.count.emplace();
        for (auto [name, field] : {std::pair{key::counter, &c.counter}, std::pair{key::tool, &c.tool},
                                   std::pair{key::libc, &c.libc}, std::pair{key::environment, &c.environment},
                                   std::pair{key::processor, &c.processor}})
            if (key() == name)
                *field = v.text;
    } else if (inner() == at.contracts || inner() == at.min_effects || inner() == at.estimators) {
        if (!expect(v, Value::string))
            return false;
        (inner() == at.contracts ? s_.contracts : inner() == at.estimators ? s_.estimators : s_.effects)[key()] =
            std::move(v.text);
    }
    return true;
}

// A kind as a stored check names it, where it names one; empty where not,
// and none for a key of no kind.
std::optional<const Kind *> kind_of(const std::string &key)
{
    // So an empty kind is an engaged optional holding null, which end_run() and end_test() take as
    // no kind named; only a name that kind_named does not know gives nullopt, which they refuse.
    if (key.empty())
        return nullptr;
    if (const Kind *k = kind_named(key))
        return k;
    return std::nullopt;
}

bool CheckReader::end_run()
{
    if (run_code_.empty())
        return fail("a run without its code");
    const std::optional<Fault> f = fault_of_code(run_code_);
    if (!f || *f == Fault::not_run)
        return fail("a run's code " + json_string(run_code_) + ", where a run is PASS, FAIL or UNRESOLVED");
    // Every run that has figures has the same ones as the first.
    if (run_figures_ != 0 && check_figures_ == 0)
        check_figures_ = run_figures_;
    if (run_figures_ != 0 && run_figures_ != check_figures_)
        return fail("a run with only some of its figures");
    // A run names the kind of its failure; one of an older suite does not.
    const std::optional<const Kind *> k = kind_of(run_kind_);
    // With no kind named it fits; a code whose fault is none needs a kind whose fault is none, one
    // whose fault is unmeasured a kind whose fault is unmeasured, and any other a kind that counts
    // as failed and is not flaky.
    const bool fits = !k || !*k ||
                      (*f == Fault::none         ? (*k)->fault == Fault::none
                       : *f == Fault::unmeasured ? (*k)->fault == Fault::unmeasured
                                                 : (*k)->count == Count::failed && (*k)->fault != Fault::flaky);
    if (!k || !fits)
        return fail("a run's kind " + json_string(run_kind_) + ", which is not a kind its code " +
                    json_string(run_code_) + " allows");
    // A named kind's fault wins over the code's; named lets end_test() know it may use the run's
    // fault as the cell's kind.
    run_.fault = *k ? (*k)->fault : *f;
    run_.named = *k != nullptr;
    runs_.push_back(run_);
    run_ = {};
    run_code_.clear();
    run_kind_.clear();
    run_figures_ = 0;
    return true;
}

bool CheckReader::end_test()
{
    if (test_name_.empty() || test_code_.empty())
        return fail("a test without its name or code");
    std::string label;
    std::string program = test_name_;
    // Split at the last " :: ": "base :: sqlite3" gives label "base" and program "sqlite3"; a name
    // without it leaves the label empty.
    if (const size_t sep = test_name_.rfind(" :: "); sep != std::string::npos) {
        label = test_name_.substr(0, sep);
        program = test_name_.substr(sep + 4);
    }
    const Contract *contract = nullptr;
    for (const Contract &c : tests_)
        if (program == c.name)
            contract = &c;
    // With folder set, a program that no contract names is listed once in unknown and its test
    // dropped, runs and all; without it the whole check is refused.
    if (contract == nullptr && !folder_)
        return fail("a test of " + json_string(program) + ", which is none of the programs");
    if (contract == nullptr) {
        if (std::find(s_.unknown.begin(), s_.unknown.end(), program) == s_.unknown.end())
            s_.unknown.push_back(program);
        clear_test();
        return true;
    }
    const std::optional<Fault> code = fault_of_code(test_code_);
    if (!code)
        return fail("a test's code " + json_string(test_code_) + ", where a test is PASS, FAIL, UNRESOLVED or SKIPPED");
    // A test that passed, as expected or not, has only runs that passed.
    const bool passed = *code == Fault::none || *code == Fault::unexpected_pass;
    if (passed != (!runs_.empty() && std::all_of(runs_.begin(), runs_.end(), [](const StoredRun &r) {
                       return r.fault == Fault::none;
                   })))
        return fail("a test whose code " + json_string(test_code_) + " its runs do not bear out");
    const std::optional<const Kind *> test_kind = kind_of(test_kind_);
    // An empty kind passes; a named one must be known and its lit name must equal the test's code
    // exactly.
    if (!test_kind || (*test_kind && std::string((*test_kind)->lit) != test_code_))
        return fail("a test's kind " + json_string(test_kind_) + ", which is not a kind its code " +
                    json_string(test_code_) + " allows");
    // The build it belongs to, by label; one build's tests carry none.
    StoredBuild *build = nullptr;
    // Builds are made in the order their first test is met, the unlabelled one included.
    for (StoredBuild &b : s_.builds)
        if (b.label == label)
            build = &b;
    if (build == nullptr)
        build = &s_.builds.emplace_back(StoredBuild{label, {}});
    for (const StoredCell &c : build->cells)
        if (c.program == contract)
            return fail("a second test of " + json_string(test_name_));
    // The runs, functions and digest are moved out, and clear_test() below empties them again.
    StoredCell cell{contract, {}, std::move(runs_), std::move(test_functions_), test_whole_process_, test_of_file_,
                    std::move(test_digest_)};
    // How it failed, in the report's words: its first line names the kind,
    // after what an expected failure says first.
    std::string first = test_output_.substr(0, test_output_.find('\n'));
    if (first.starts_with("expected failure: "))
        first.erase(0, std::string_view("expected failure: ").size());
    // A flaky cell's line says how its first failing run failed after
    // "; run N: ".
    if (const size_t at = first.find("; run "); first.starts_with("flaky: ") && at != std::string::npos)
        first = first.substr(std::min(first.size(), first.find(": ", at + 1) + 2));
    // Its kind is the first failed run's, as that run names it; a check of
    // an older suite names none, and its words tell what they can.
    cell.failure = {Fault::wrong_output, first, {}};
    // Every cell, passed ones too, gets a failure that starts as wrong output with the first line
    // as its words; a first failed run that named its kind gives its own fault.
    const auto failed = std::find_if(cell.runs.begin(), cell.runs.end(), [](const StoredRun &r) { return r.fault != Fault::none; });
    // Otherwise each listed kind's words are tried as a prefix of the first line, in order and
    // without stopping, so the last that matches wins; where none matches it stays wrong output.
    if (failed != cell.runs.end() && failed->named)
        cell.failure.fault = failed->fault;
    else
        for (Fault f : {Fault::wrong_status, Fault::standard_error, Fault::left_running, Fault::signal, Fault::timeout,
                        Fault::missing, Fault::not_executable, Fault::keeper})
            if (first.starts_with(kind(f).words))
                cell.failure.fault = f;
    // Every line after the first becomes a detail: "a\nb\nc" gives "b" and "c", and a trailing
    // newline adds an empty last detail.
    for (size_t at = test_output_.find('\n'); at != std::string::npos;) {
        const size_t next = test_output_.find('\n', at + 1);
        cell.failure.details.push_back(test_output_.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
    build->cells.push_back(std::move(cell));
    clear_test();
    return true;
}

void CheckReader::clear_test()
{
    // Moved-from members are valid but unspecified, so each is cleared for the next test; a
    // dropped test of an unknown program comes through here too.
    runs_.clear();
    test_name_.clear();
    test_code_.clear();
    test_kind_.clear();
    test_output_.clear();
    test_functions_.clear();
    test_whole_process_ = false;
    test_of_file_ = {};
    test_digest_.clear();
}

bool CheckReader::finish()
{
    if (!seen_top())
        return fail("no check in it");
    if (!rounds_ || !has_tests_)
        return fail("no \"rounds\" or no \"tests\": not a check that suite wrote");
    // Labels as the builds list has them, and each build's runs as many as
    // the rounds that ran, or one more for a round cut short.
    for (const StoredBuild &b : s_.builds) {
        // Only a labelled build must be listed; the unlabelled one, whose tests carry no label, is
        // exempt.
        if (!b.label.empty() && std::find(build_labels_.begin(), build_labels_.end(), b.label) == build_labels_.end())
            return fail("tests of a build " + json_string(b.label) + " that \"builds\" does not list");
        // Worked through: after 5 rounds a cell may hold up to 6 runs; 7 fail.
        for (const StoredCell &c : b.cells)
            if (c.runs.size() > *rounds_ + 1)
                return fail(std::to_string(c.runs.size()) + " runs of " + c.program->name + " after " +
                            std::to_string(*rounds_) + " rounds");
    }
    // Reached where "tests" is empty, or where every test was of an unknown program and dropped.
    if (s_.builds.empty())
        return fail("no tests: nothing to compare with");
    // Targets and counts were kept by label as the builds list was read, whatever its place in the
    // file; here they join the builds the tests made, and a listed label with no tests gets none.
    for (StoredBuild &b : s_.builds) {
        if (const auto t = build_targets_.find(b.label); t != build_targets_.end())
            b.target = t->second;
        if (const auto c = build_counts_.find(b.label); c != build_counts_.end())
            b.count = c->second;
    }
    // Set last, so the rounds reach the Stored only once every check above has passed.
    s_.rounds = *rounds_;
    return true;
}

} // namespace

Status read_stored(const std::string &path, std::span<const Contract> tests, bool folder, Stored &into)
{
    // Reset first; on failure into keeps whatever was read before the walk stopped.
    into = Stored{};
    into.path = path;
    const std::string name = text_quoted(path);
    std::string text;
    if (Status e = read_file(path, name, text))
        return e;
    CheckReader reader(tests, folder, into);
    bool read_whole = false;
    try {
        // finish() runs only when the parser read the whole document without a callback returning
        // false.
        read_whole = nlohmann::json::sax_parse(text, &reader) && reader.finish();
    } catch (const nlohmann::json::exception &e) {
        // An exception of the library's becomes the failure in its own words, prefix and all.
        reader.failure = Error{e.what()};
    }
    if (!read_whole)
        return Error{"the stored check " + name + " " + (reader.failure ? reader.failure->what : "could not be read")};
    return std::nullopt;
}
