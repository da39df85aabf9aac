// How a program is measured, seen from the check: the counter's file read,
// counts compared exactly, what suite could not measure kept apart from
// the programs' failures, nothing compared that was not measured alike,
// identical code known as such, and the exit status decided once.  A fake
// launcher stands in for the counter, so that nothing here starts a
// process.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "callgrind.h"
#include "program_file.h"
#include "qemu.h"
#include "check.h"
#include "formats.h"
#include "gate.h"
#include "json_writer.h"
#include "launcher.h"
#include "model.h"
#include "runs.h"
#include "sha256.h"
#include "words.h"
#include "written.h"

namespace {

const Contract *named(const char *name)
{
    for (const Contract &c : contracts())
        if (std::string(c.name) == name)
            return &c;
    return nullptr;
}

// Counts what it is told to, cell by cell, and remembers how it was asked
// to start each program.
class FakeCounter final : public Launcher {
public:
    Launch launch(const std::string &path, std::size_t cell, const ProgramFile &, bool from_main) override
    {
        from_main_[cell] = from_main;
        Launch l{path, &words_};
        if (const auto u = unprepared.find(cell); u != unprepared.end())
            l.unprepared = u->second;
        return l;
    }
    Measured measure(std::size_t cell, const Run &) override { return measured[cell]; }
    const CountConditions *counting() const override { return &conditions; }

    bool counted_from_main(std::size_t cell) const { return from_main_.at(cell); }

    CountConditions conditions{"fake-1.0", "fake --from-main", "2.36", "", ""};
    std::map<std::size_t, std::string> unprepared;
    std::map<std::size_t, Measured> measured;

private:
    const std::vector<std::string> words_{};
    std::map<std::size_t, bool> from_main_;
};

// A run that did all its contract asks.
Run passing(const Contract &c)
{
    Run r;
    r.end = Run::End::exited;
    const Expected e = expected(c);
    r.out = std::string(e.out);
    r.code = e.status.value_or(0);
    r.pid = 42;
    r.usage = {0.1, 0.09, 0.01, 1300, 1};
    return r;
}

Measured count_of(double n)
{
    Measured m;
    m.counted = Counted{n, {{"main", n}}};
    return m;
}

// A counting check of the given builds and programs, every build counted
// under the same conditions as the fake's.
Check counting_check(std::vector<Build> builds, const std::vector<const char *> &programs)
{
    Plan plan;
    plan.builds = std::move(builds);
    for (const char *p : programs)
        plan.programs.push_back(named(p));
    plan.metrics = {counted.begin(), counted.end()};
    const FakeCounter f;
    for (Build &b : plan.builds)
        if (!b.stored)
            b.counted = f.conditions;
    Check s(plan);
    s.counting = f.conditions;
    return s;
}

// A counted run of a cell, as the check takes it in.
void counted_run(Check &s, std::size_t cell, double n)
{
    Figures f;
    f[Metric::instructions] = n;
    s.add(cell, 0, Verdict{Fault::none, "passed", {}}, f);
}

} // namespace

// Callgrind's file as valgrind 3.19 writes it and as its format allows:
// names compressed on first use, on fn= or cfn= lines; a call's inclusive
// cost on the line after calls=, which is not the caller's own; positions
// relative (+N, -N) or repeated (*); totals or none.
TEST(Counter, CallgrindsFileIsReadAsItsFormatAllows)
{
    struct Case {
        const char *what;
        const char *text;
        double total;
        std::map<std::string, double> functions;
    };
    const Case cases[] = {
        {"a name first seen on a cfn= line",
         "events: Ir\nfn=(1) main\n3 10\ncfn=(2) work\ncalls=1 0\n3 100\nfn=(2)\n5 100\nsummary: 110\n",
         110,
         {{"main", 10}, {"work", 100}}},
        {"the line after calls= is the callee's, not the caller's",
         "events: Ir\nfn=(1) main\n1 4\ncfn=(2) f\ncalls=2 7\n2 50\n3 6\nfn=(2) f\n7 50\ntotals: 60\n",
         60,
         {{"main", 10}, {"f", 50}}},
        {"relative and repeated positions, two of them a line",
         "positions: instr line\nevents: Ir\nfn=(1) main\n0x10 3 5\n+2 * 7\n-1 +1 3\n* * 1\nsummary: 16\n",
         16,
         {{"main", 16}}},
        {"no totals: the sum of what each function executed",
         "events: Ir\nfn=(1) main\n1 3\nfn=(2) g\n4 9\nfn=(1)\n2 1\n",
         13,
         {{"main", 4}, {"g", 9}}},
        {"a name repeated in full, and a name with spaces",
         "events: Ir\nfn=(3) operator new(unsigned long)\n1 2\nfn=(3) operator new(unsigned long)\n1 2\nsummary: 4\n",
         4,
         {{"operator new(unsigned long)", 4}}},
    };
    for (const Case &c : cases) {
        Counted got;
        ASSERT_FALSE(parse_callgrind(c.text, got)) << c.what;
        EXPECT_EQ(got.instructions, c.total) << c.what;
        EXPECT_EQ(got.functions, c.functions) << c.what;
    }
    Counted none;
    const Status wrong = parse_callgrind("desc: I1 cache:\nnot a count\n", none);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->what, "no events: line, so not a callgrind file");
    EXPECT_TRUE(parse_callgrind("events: Ir\nsummary:\n", none));
}

// What the plugin under QEMU wrote: from main or whole, each function's own
// part summed over its blocks; a file cut short, or of another plugin, or
// in which main never began, is no count.
TEST(Counter, ReadsQemuCounts)
{
    const std::string text = "suite-count 1\ntotal 1000\nmain 300\nfn 200 work\nfn 60 main\nfn 40 work\n"
                             "fn 5 ?\nfn 3 _Z1fPi\n";
    Counted from_main;
    ASSERT_FALSE(parse_qemu_count(text, true, from_main));
    EXPECT_EQ(from_main.instructions, 300);
    const std::map<std::string, double> functions = {{"work", 240}, {"main", 60}, {"(no symbol)", 5}, {"f(int*)", 3}};
    EXPECT_EQ(from_main.functions, functions);
    Counted whole;
    ASSERT_FALSE(parse_qemu_count(text, false, whole));
    EXPECT_EQ(whole.instructions, 1000);
    Counted whole_only;
    ASSERT_FALSE(parse_qemu_count("suite-count 1\ntotal 77\nmain -\n", false, whole_only));
    EXPECT_EQ(whole_only.instructions, 77);
    struct Bad {
        const char *text;
        bool from_main;
        const char *why;
    };
    for (const Bad &b : {Bad{"suite-count 1\ntotal 77\nmain -\n", true, "the program ended before its main began"},
                         Bad{"suite-count 1\ntotal 77\n", false, "it was cut short"},
                         Bad{"suite-count 2\ntotal 77\nmain 7\n", false, "it does not begin \"suite-count 1\""},
                         Bad{"", false, "it does not begin \"suite-count 1\""},
                         Bad{"suite-count 1\ntotal 7x\nmain 7\n", false, "a total line without a count: total 7x"},
                         Bad{"suite-count 1\nerror out of memory\ntotal 7\nmain 7\n", false,
                             "the plugin ran out: out of memory"}}) {
        Counted none;
        const Status e = parse_qemu_count(b.text, b.from_main, none);
        ASSERT_TRUE(e) << b.text;
        EXPECT_EQ(e->what, b.why) << b.text;
    }
}

// The processor a file is for, from its header alone, in either byte order
// and class; anything else is no ELF, and a folder is not found.
TEST(ProgramFile, TheProcessorFromTheHeader)
{
    char top[] = "/tmp/suite-header-XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    const std::string path = std::string(top) + "/program";
    struct Case {
        std::string bytes;
        bool elf;
        unsigned machine;
        bool wide;
    };
    // The identification, its class and byte order, then e_type and e_machine.
    auto header = [](char elf_class, char data, char machine0, char machine1) {
        std::string h = "\x7f" "ELF";
        h.append(1, elf_class).append(1, data).append(10, '\0').append(2, '\0');
        return h.append(1, machine0).append(1, machine1);
    };
    for (const Case &c : {Case{header('\x02', '\x01', '\xf3', '\x00'), true, 243, true},
                          Case{header('\x02', '\x02', '\x00', '\x16'), true, 22, true},
                          Case{header('\x01', '\x01', '\x28', '\x00'), true, 40, false},
                          Case{header('\x03', '\x01', '\xf3', '\x00'), false, 0, false},
                          Case{header('\x02', '\x01', '\xf3', '\x00').substr(0, 6), false, 0, false},
                          Case{"#!/bin/sh\n", false, 0, false}}) {
        std::ofstream(path, std::ios::binary) << c.bytes;
        const ProgramFile f = read_processor(path);
        EXPECT_TRUE(f.found);
        EXPECT_EQ(f.elf, c.elf) << c.machine;
        EXPECT_EQ(f.machine, c.machine);
        EXPECT_EQ(f.wide, c.wide) << c.machine;
    }
    EXPECT_FALSE(read_processor(top).found);
    std::remove(path.c_str());
    rmdir(top);
}

// Each build is compared with its own processor's first build, or the
// reference where they are of one processor, or where asked to be.
TEST(Plan, EachProcessorHasItsReference)
{
    Plan plan;
    for (const char *target : {"x86_64", "riscv64", "x86_64", "riscv64", "", "aarch64"})
        plan.builds.push_back(Build{target, "/" + std::string(target), false, std::nullopt, 0, false, target, ""});
    const std::vector<std::size_t> want = {0, 1, 0, 1, 0, 5};
    for (std::size_t b = 0; b < plan.builds.size(); ++b)
        EXPECT_EQ(plan.reference_of(b), want[b]) << b;
    EXPECT_TRUE(plan.processors_differ());
    plan.reference = 2;
    EXPECT_EQ(plan.reference_of(0), 2U);
    EXPECT_EQ(plan.reference_of(3), 1U);
    plan.across_processors = true;
    for (std::size_t b = 0; b < plan.builds.size(); ++b)
        EXPECT_EQ(plan.reference_of(b), 2U) << b;
}

// What valgrind said of why it could not count: its log without the
// banner, or what it wrote on standard error before it had a log.
TEST(Counter, ValgrindsOwnWordsSayWhy)
{
    const std::string banner = "==7== Callgrind, a call-graph generating cache profiler\n"
                               "==7== Copyright (C) 2002-2017, and GNU GPL'd, by Josef Weidendorfer et al.\n"
                               "==7== Using Valgrind-3.19.0 and LibVEX; rerun with -h for copyright info\n"
                               "==7== Command: ./program\n==7== Parent PID: 6\n==7== \n";
    EXPECT_EQ(valgrind_says(banner + "vex amd64->IR: unhandled instruction bytes: 0x62 0xF1\n==7== valgrind: "
                                     "Unrecognised instruction at address 0x401136.\n",
                            "program's own"),
              "vex amd64->IR: unhandled instruction bytes: 0x62 0xF1; valgrind: Unrecognised instruction at "
              "address 0x401136.");
    EXPECT_EQ(valgrind_says("", "valgrind: executable is not for this architecture\nvalgrind: ./program: cannot "
                                "execute binary file\n"),
              "valgrind: executable is not for this architecture; valgrind: ./program: cannot execute binary file");
    EXPECT_EQ(valgrind_says(banner, ""), "it wrote no count, and said nothing");
}

// Figures that have no noise are compared by their ratio alone.
TEST(Stats, ExactComparisons)
{
    struct Case {
        std::vector<double> reference;
        std::vector<double> other;
        MinEffect effect;
        Difference verdict;
        std::optional<double> ratio;
    };
    const Case cases[] = {
        {{}, {100}, {0.005, 0}, Difference::not_compared, std::nullopt},
        {{100}, {}, {0.005, 0}, Difference::not_compared, std::nullopt},
        {{0}, {5}, {0.005, 0}, Difference::higher, std::nullopt},
        {{0}, {0}, {0.005, 0}, Difference::same, std::nullopt},
        {{1000}, {1004}, {0.005, 0}, Difference::same, 1.004},
        {{1000}, {1006}, {0.005, 0}, Difference::higher, 1.006},
        {{1000}, {994}, {0.005, 0}, Difference::lower, 0.994},
        {{1000}, {1001}, {0, 0}, Difference::higher, 1.001},
        {{1000, 1000, 1002}, {1000}, {0, 0}, Difference::same, 1},
    };
    for (const Case &c : cases) {
        const Comparison got = compare_exact(c.reference, c.other, Estimator::median, c.effect);
        EXPECT_EQ(got.verdict, c.verdict) << c.reference.size() << " against " << c.other.size();
        EXPECT_EQ(got.ratio.has_value(), c.ratio.has_value());
        if (got.ratio && c.ratio) {
            EXPECT_NEAR(*got.ratio, *c.ratio, 1e-12);
        }
        EXPECT_TRUE(got.exact);
        EXPECT_FALSE(got.p);
        EXPECT_FALSE(got.ci_low);
    }
}

// A program is counted alike in every build: from main only where each
// build's program has one; a program that is not there changes nothing.
TEST(Measure, AProgramIsCountedAlikeInEveryBuild)
{
    char top[] = "/tmp/suite-measure-XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    const std::string a = std::string(top) + "/a";
    const std::string b = std::string(top) + "/b";
    mkdir(a.c_str(), 0700);
    mkdir(b.c_str(), 0700);
    // This test's own program has a main; a script has none.
    auto copy_self = [](const std::string &to) {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        std::ofstream(to, std::ios::binary) << in.rdbuf();
    };
    copy_self(a + "/skerrow");
    std::ofstream(b + "/skerrow") << "#!/bin/sh\n";
    copy_self(a + "/lokett");
    copy_self(b + "/lokett");
    Check s = counting_check({{"a", a}, {"b", b}}, {"skerrow", "lokett", "zarvin"});
    FakeCounter counter;
    prepare(s, counter);
    EXPECT_FALSE(counter.counted_from_main(0));
    EXPECT_FALSE(counter.counted_from_main(1));
    EXPECT_TRUE(s.cell(0, 0).whole_process && s.cell(0, 1).whole_process);
    EXPECT_TRUE(counter.counted_from_main(2));
    EXPECT_TRUE(counter.counted_from_main(3));
    EXPECT_FALSE(s.cell(1, 0).whole_process || s.cell(1, 1).whole_process);
    // Missing in both: nothing to count, and not said to be whole.
    EXPECT_FALSE(s.cell(2, 0).whole_process || s.cell(2, 1).whole_process);
    // Both loketts are one program: same digest, and a code size.
    EXPECT_EQ(s.cell(1, 0).digest, s.cell(1, 1).digest);
    EXPECT_EQ(s.cell(1, 0).digest.size(), 64U);
    EXPECT_TRUE(s.cell(1, 0).of_file.has(Metric::code_size));
    EXPECT_TRUE(s.cell(0, 1).digest.empty());
    for (const char *f : {"/a/skerrow", "/b/skerrow", "/a/lokett", "/b/lokett", "/a", "/b"})
        std::remove((std::string(top) + f).c_str());
    rmdir(top);
}

// What suite could not measure says why, counts apart from the programs'
// failures, is compared with nothing, and makes the exit status 2.
TEST(Measure, WhatCannotBeMeasuredIsNobodysFailure)
{
    Check s = counting_check({{"a", "/nowhere/a"}, {"b", "/nowhere/b"}}, {"skerrow", "lokett"});
    FakeCounter counter;
    counter.unprepared[1] = "valgrind cannot run programs built with AddressSanitizer";
    counter.measured[0] = count_of(3144);
    counter.measured[2] = count_of(3163);
    counter.measured[3].unmeasured = "valgrind did not count it: valgrind: executable is not for this architecture";
    const std::vector<Launch> launches = prepare(s, counter);
    for (size_t cell = 0; cell < 4; ++cell) {
        ::Run r = passing(*s.plan.programs[cell / 2]);
        // What a counter that refused leaves is no output of the program's.
        if (cell == 3)
            r.out = "garbage";
        take_run(s, counter, launches[cell], cell, 0, std::move(r));
    }
    s.conclude_all();
    EXPECT_EQ(s.cell(0, 1).verdict.fault, Fault::unmeasured);
    EXPECT_EQ(s.cell(0, 1).verdict.text, "not measured: valgrind cannot run programs built with AddressSanitizer");
    EXPECT_EQ(s.cell(1, 1).verdict.text,
              "not measured: valgrind did not count it: valgrind: executable is not for this architecture");
    EXPECT_EQ(s.count(failed), 0U);
    EXPECT_EQ(s.count(unmeasured), 2U);
    EXPECT_EQ(counts(s), "2 passed, 0 failed, 2 not measured");
    const auto &c = s.cell(0, 1).compared[static_cast<size_t>(Metric::instructions)];
    ASSERT_TRUE(c);
    EXPECT_EQ(c->verdict, Difference::not_compared);
    EXPECT_EQ(c->why, "not measured in b");
    const Report r = report_of(s, FailOn{true, false, false, {"slower"}});
    EXPECT_EQ(r.gate.status, 2);
    const nlohmann::json json = nlohmann::json::parse(written([&r](std::FILE *to) { format("json").write(to, r); }));
    EXPECT_EQ(json["tests"][1]["code"], "UNRESOLVED");
    EXPECT_EQ(json["tests"][1]["kind"], "not-measured");
    const std::string junit = written([&r](std::FILE *to) { format("junit").write(to, r); });
    EXPECT_NE(junit.find("<error type=\"not-measured\" message=\"not measured: valgrind cannot run programs built "
                         "with AddressSanitizer\">"),
              std::string::npos);
    EXPECT_NE(junit.find("failures=\"0\" errors=\"2\""), std::string::npos);
}

// A comparison needs figures measured alike on both sides; without them it
// is not compared, says why, and trips no gate but the one that asks.
TEST(Measure, NothingIsComparedThatWasNotMeasuredAlike)
{
    const CountConditions other{"valgrind-3.20.0", "callgrind --toggle-collect=main", "2.36", "", ""};
    struct Case {
        const char *what;
        std::optional<CountConditions> stored;
        bool stored_whole;
        std::string why;
    };
    const Case cases[] = {
        {"a timed stored check", std::nullopt, false, "instructions not counted in main"},
        {"another valgrind", other, false, "counted under other conditions in main"},
        {"whole there, from main here", FakeCounter().conditions, true, "counted whole in main, from main in b"},
    };
    for (const Case &c : cases) {
        Check s = counting_check({{"main", "main.json", true, c.stored}, {"b", "/b"}}, {"skerrow"});
        if (c.stored)
            counted_run(s, 0, 3144);
        else
            s.add(0, 0, Verdict{Fault::none, "passed", {}}, Figures{});
        s.cells[0].whole_process = c.stored_whole;
        counted_run(s, 1, 9999);
        s.conclude_all();
        const auto &cmp = s.cell(0, 1).compared[static_cast<size_t>(Metric::instructions)];
        ASSERT_TRUE(cmp) << c.what;
        EXPECT_EQ(cmp->verdict, Difference::not_compared) << c.what;
        EXPECT_EQ(cmp->why, c.why) << c.what;
        const Report slower = report_of(s, FailOn{true, false, false, {"slower"}});
        EXPECT_EQ(slower.gate.status, 0) << c.what;
        EXPECT_EQ(last_line(slower), "1 passed, 0 failed; nothing compared") << c.what;
        EXPECT_EQ(report_of(s, FailOn{true, false, true, {"slower"}}).gate.status, 1) << c.what;
    }
    // Measured alike, the same gate fails on what it finds, and says so.
    Check s = counting_check({{"main", "main.json", true, FakeCounter().conditions}, {"b", "/b"}}, {"skerrow"});
    counted_run(s, 0, 3144);
    counted_run(s, 1, 9999);
    s.conclude_all();
    const Report r = report_of(s, FailOn{true, false, true, {"slower"}});
    EXPECT_EQ(r.gate.status, 1);
    EXPECT_EQ(last_line(r), "1 passed, 0 failed; 1 slower");
}

// Two builds whose programs are one code: a difference of time or memory
// between them is the machine's, never slower or faster, and decided.
TEST(Measure, IdenticalCodeIsKnownToBeIdentical)
{
    for (bool set_aside : {false, true}) {
        Plan plan;
        plan.builds = {{"a", "/a"}, {"b", "/b"}};
        plan.programs = {named("mardune")};
        plan.repeat = 40;
        plan.until_decided = true;
        Check s(plan);
        s.compare_same_code = set_aside;
        s.cells[0].digest = s.cells[1].digest = std::string(64, '7');
        for (size_t round = 0; round < 5; ++round)
            for (size_t cell : {0, 1}) {
                Figures f;
                f[Metric::wall_time] = cell == 0 ? 0.030 : 0.060 + 0.001 * static_cast<double>(round);
                f[Metric::exec_time] = f[Metric::wall_time];
                f[Metric::sys_time] = 0;
                f[Metric::peak_rss_kib] = 1300;
                s.add(cell, round, Verdict{Fault::none, "passed", {}}, f);
            }
        EXPECT_EQ(s.decided_after(5), true) << set_aside;
        s.rounds = 5;
        s.conclude_all();
        const auto &wall = s.cell(0, 1).compared[static_cast<size_t>(Metric::wall_time)];
        ASSERT_TRUE(wall);
        EXPECT_EQ(wall->verdict, set_aside ? Difference::higher : Difference::same_code);
        EXPECT_EQ(mark(*wall, Metric::wall_time), set_aside ? "slower" : "same code");
        EXPECT_EQ(report_of(s, FailOn{true, false, false, {"slower"}}).gate.status, set_aside ? 1 : 0);
    }
}

// The writer alone puts commas, brackets and escapes, and a number that is
// not finite is null: what it writes is JSON whatever it is given.
TEST(JsonWriter, WritesJsonWhateverItIsGiven)
{
    const std::string text = written([](std::FILE *to) {
        JsonWriter w(to);
        w.object(JsonWriter::Layout::lines);
        w.key("nan").number(std::nan(""));
        w.key("inf").number(HUGE_VAL, "%.6f");
        w.key("a \"key\"\n\x01\xff").string("a\tvalue \xc3\xa9 \xff\xfe");
        w.key("empty").array().end();
        w.key("nested").array(JsonWriter::Layout::lines);
        w.object().key("x").integer(-3).key("y").boolean(false).key("z").null().end();
        w.array().number(0.5).number(-0.0, "%.0f").end();
        w.end();
        w.end();
    });
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_TRUE(json["nan"].is_null());
    EXPECT_TRUE(json["inf"].is_null());
    EXPECT_EQ(json["a \"key\"\n\x01\\xff"], "a\tvalue \xc3\xa9 \\xff\\xfe");
    EXPECT_TRUE(json["empty"].empty());
    EXPECT_EQ(json["nested"][0]["x"], -3);
    EXPECT_EQ(json["nested"][1][1], 0);
    EXPECT_EQ(text.back(), '\n');
}

TEST(JsonWriterDeathTest, AValueWithoutItsKeyIsSuitesOwnMistake)
{
    EXPECT_DEATH(written([](std::FILE *to) {
                     JsonWriter w(to);
                     w.object().integer(1);
                 }),
                 "a value without its key");
}

// The digest's hash is SHA-256 as its standard's examples have it, fed
// whole or in pieces of any size.
TEST(Digest, Sha256AsTheStandardsExamplesHaveIt)
{
    const std::pair<std::string, const char *> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &[text, want] : cases) {
        Sha256 whole;
        whole.add(text);
        EXPECT_EQ(whole.hex(), want) << text.size() << " bytes";
        Sha256 pieces;
        for (size_t at = 0, step = 1; at < text.size(); at += step, step = step % 97 + 13)
            pieces.add(std::string_view(text).substr(at, step));
        EXPECT_EQ(pieces.hex(), want) << text.size() << " bytes, in pieces";
    }
}
