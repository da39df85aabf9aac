// The loop that gives keepers their steps, tested against fake keepers on a
// clock of their own: no process is started and no time passes.  A fake
// keeper does on cue what a real one may: answers after a while, dies,
// stops, stalls, fails a run or ends by itself.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cmath>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs.h"

namespace {

struct Cue {
    enum class Does { answer, fail_run, die, stop, stall, exit };
    Does does = Does::answer;
    double after = 1; // seconds into its run
    int code = 0;     // the signal, or the exit status
    double delay = 0; // seconds the keeper takes to begin the run
};

class FakeKeepers final : public Keepers {
public:
    FakeKeepers(std::size_t places, std::size_t steps) : keepers_(places), steps_(steps) {}

    // What each step does; a step without a cue answers after a second.
    std::map<std::size_t, Cue> cues;
    // Signals that come, and when.
    std::map<double, int> signals;
    double limit = 10;
    bool wait_fails = false;
    bool start_fails = false;
    bool dead_on_start = false; // a keeper that ends before it reads a request

    // What the loop did, in order.
    std::vector<std::string> log;
    int waits = 0;
    double now = 0;

    Status start(std::size_t p) override
    {
        log.push_back("start " + std::to_string(p));
        if (start_fails)
            return Error{"fork", EAGAIN};
        keepers_[p] = Keeper{};
        keepers_[p].due = now;
        if (dead_on_start)
            finish(keepers_[p], now, Loss{Loss::How::signalled, SIGKILL});
        return std::nullopt;
    }

    bool send(std::size_t p, std::uint32_t message) override
    {
        Keeper &k = settle(p);
        if (k.ended || k.hung_up)
            return false;
        log.push_back(std::to_string(p) + (message == steps_ ? " end" : " <- " + std::to_string(message)));
        k.requests.push_back(message);
        if (!k.running && !k.stopped)
            begin_next(k, now);
        return true;
    }

    void hang_up(std::size_t p) override
    {
        Keeper &k = settle(p);
        log.push_back(std::to_string(p) + " hung up");
        k.hung_up = true;
        // A run that would answer stops at once, and the keeper ends.
        if (k.running && (cue(*k.running).does == Cue::Does::answer || cue(*k.running).does == Cue::Does::fail_run)) {
            Run r;
            r.end = Run::End::stopped;
            k.answers.push_back({now, {*k.running, std::move(r), std::nullopt}});
            k.running.reset();
        }
        if (!k.running && !k.stopped)
            finish(k, now, Loss{Loss::How::exited, 0});
    }

    std::optional<Answer> collect(std::size_t p) override
    {
        Keeper &k = settle(p);
        if (k.answers.empty() || k.answers.front().first > now)
            return std::nullopt;
        Answer a = std::move(k.answers.front().second);
        k.answers.pop_front();
        return a;
    }

    // A keeper says when it is due once it has begun its run.
    double due(std::size_t p) override
    {
        const Keeper &k = settle(p);
        return now >= k.due_known ? k.due : k.due_before;
    }

    Loss end(std::size_t p) override
    {
        Keeper &k = settle(p);
        log.push_back("end " + std::to_string(p));
        Loss how = k.ended ? k.how : Loss{k.stopped ? Loss::How::stopped : Loss::How::late, 0};
        finish(k, now, how);
        return how;
    }

    void freeze(std::size_t p) override { log.push_back("freeze " + std::to_string(p)); }
    void thaw(std::size_t p) override { log.push_back("thaw " + std::to_string(p)); }
    void stop_self(int signal) override { log.push_back("stopped by " + std::to_string(signal)); }
    double clock() override { return now; }

    Woken wait(double until, const std::vector<bool> &watched) override
    {
        if (++waits > 100000)
            throw std::runtime_error("the loop waits without end");
        Woken w;
        if (wait_fails) {
            w.failure = Error{"poll", ENOMEM};
            return w;
        }
        // The first thing that happens before until wakes the loop; what
        // happens at until itself is found by the loop's own look.
        double t = until;
        auto signal = signals.lower_bound(now);
        if (signal != signals.end())
            t = std::min(t, signal->first);
        for (std::size_t p = 0; p < keepers_.size(); ++p)
            if (watched[p])
                t = std::min(t, next_news(p));
        if (std::isinf(t)) {
            w.failure = Error{"the fake would wait for ever"};
            return w;
        }
        now = std::max(now, t);
        if (t >= until)
            return w;
        if (signal != signals.end() && signal->first <= now) {
            w.signal = signal->second;
            signals.erase(signal);
        }
        for (std::size_t p = 0; p < keepers_.size(); ++p) {
            if (!watched[p])
                continue;
            const Keeper &k = settle(p);
            if (!k.answers.empty() && k.answers.front().first <= now)
                w.answered.push_back(p);
            if (k.ended && k.ended_at <= now)
                w.gone.push_back(p);
        }
        return w;
    }

private:
    struct Keeper {
        std::deque<std::uint32_t> requests;
        std::optional<std::uint32_t> running;
        double started = 0;
        double due = 0;
        double due_before = 0; // what it said before it began its run
        double due_known = 0;  // when it said what due says
        bool hung_up = false;
        bool stopped = false;
        bool ended = false;
        double ended_at = INFINITY;
        Loss how;
        std::deque<std::pair<double, Answer>> answers;
    };

    Cue cue(std::size_t step) const
    {
        auto c = cues.find(step);
        return c == cues.end() ? Cue{} : c->second;
    }

    void finish(Keeper &k, double at, Loss how)
    {
        if (k.ended)
            return;
        k.ended = true;
        k.ended_at = at;
        k.how = how;
        k.running.reset();
    }

    void begin_next(Keeper &k, double at)
    {
        if (k.requests.empty())
            return;
        const std::uint32_t m = k.requests.front();
        k.requests.pop_front();
        if (m >= steps_ || k.hung_up) {
            finish(k, at, Loss{Loss::How::exited, 0});
            return;
        }
        k.running = m;
        k.started = at + cue(m).delay;
        k.due_before = k.due;
        k.due = k.started + limit + keeper_grace;
        k.due_known = k.started;
    }

    // When the keeper's run comes to what its cue says.
    double run_ends(const Keeper &k) const
    {
        if (!k.running || k.stopped)
            return INFINITY;
        const Cue c = cue(*k.running);
        return c.does == Cue::Does::stall ? INFINITY : k.started + c.after;
    }

    // The keeper as it is now, its runs done up to now.
    Keeper &settle(std::size_t p)
    {
        Keeper &k = keepers_[p];
        while (!k.ended && run_ends(k) <= now) {
            const double at = run_ends(k);
            const std::uint32_t step = *k.running;
            const Cue c = cue(step);
            k.running.reset();
            switch (c.does) {
            case Cue::Does::answer:
            case Cue::Does::fail_run: {
                Run r;
                r.end = c.does == Cue::Does::answer ? Run::End::exited : Run::End::failed;
                Status failure;
                if (c.does == Cue::Does::fail_run)
                    failure = Error{"cannot run /b/x: pipe", EMFILE};
                k.answers.push_back({at, {step, std::move(r), failure}});
                k.due = at + keeper_grace;
                k.due_known = at;
                begin_next(k, at);
                break;
            }
            case Cue::Does::die: finish(k, at, Loss{Loss::How::signalled, c.code}); break;
            case Cue::Does::exit: finish(k, at, Loss{Loss::How::exited, c.code}); break;
            case Cue::Does::stop:
                k.running = step;
                k.stopped = true;
                break;
            case Cue::Does::stall: break;
            }
        }
        return k;
    }

    // When there is next something to tell of the keeper.
    double next_news(std::size_t p)
    {
        const Keeper &k = settle(p);
        if (!k.answers.empty())
            return std::max(now, k.answers.front().first);
        if (k.ended)
            return std::max(now, k.ended_at);
        return run_ends(k);
    }

    std::vector<Keeper> keepers_;
    std::size_t steps_;
};

// What the loop passed on, by step.
struct Finished {
    std::map<std::size_t, std::vector<Run>> runs;
    std::function<void(std::size_t, Run &&)> call = [this](std::size_t step, Run &&r) {
        runs[step].push_back(std::move(r));
    };
};

std::size_t count(const std::vector<std::string> &log, const std::string &line)
{
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), line));
}

// The lines of the log for one place's requests after its nth start.
std::vector<std::string> requests_after_start(const std::vector<std::string> &log, std::size_t place, int nth)
{
    std::vector<std::string> v;
    int starts = 0;
    const std::string start = "start " + std::to_string(place);
    const std::string prefix = std::to_string(place) + " <- ";
    for (const std::string &line : log) {
        if (line == start)
            ++starts;
        else if (starts == nth && line.starts_with(prefix))
            v.push_back(line);
    }
    return v;
}

TEST(Jobs, EveryStepIsGivenOnceAndEachKeeperToldToEndOnce)
{
    FakeKeepers k(2, 7);
    Finished f;
    const Outcome o = run_steps(k, 2, 7, f.call);
    EXPECT_FALSE(o.error);
    EXPECT_EQ(o.signal, 0);
    ASSERT_EQ(f.runs.size(), 7U);
    for (std::size_t s = 0; s < 7; ++s) {
        EXPECT_EQ(f.runs[s].size(), 1U) << "step " << s;
        EXPECT_EQ(count(k.log, "0 <- " + std::to_string(s)) + count(k.log, "1 <- " + std::to_string(s)), 1U);
    }
    for (const char *p : {"0", "1"}) {
        EXPECT_EQ(count(k.log, std::string(p) + " end"), 1U);
        EXPECT_EQ(count(k.log, std::string("start ") + p), 1U);
    }
    // Seven one-second steps on two places, two of them ahead: done at 4 s.
    EXPECT_DOUBLE_EQ(k.now, 4);
}

// A keeper that its program kills, stops, or that never answers: the step it
// ran is reported against the program, what it had ahead is given again
// first, to a new keeper, and the check goes on.
TEST(Jobs, ALostKeepersStepIsReportedAndTheNextGivenAgainFirst)
{
    struct Case {
        const char *what;
        Cue cue;
        int code;
    };
    const Case cases[] = {
        {"killed", {Cue::Does::die, 0.5, SIGKILL, 0}, SIGKILL},
        {"stopped", {Cue::Does::stop, 0.5, 0, 0}, 0},
        {"stalled", {Cue::Does::stall, 0, 0, 0}, -1},
    };
    for (const Case &c : cases) {
        FakeKeepers k(1, 6);
        k.cues[2] = c.cue;
        Finished f;
        const Outcome o = run_steps(k, 1, 6, f.call);
        EXPECT_FALSE(o.error) << c.what;
        ASSERT_EQ(f.runs.size(), 6U) << c.what;
        for (std::size_t s = 0; s < 6; ++s)
            ASSERT_EQ(f.runs[s].size(), 1U) << c.what << ", step " << s;
        EXPECT_EQ(f.runs[2][0].end, Run::End::keeper_lost) << c.what;
        EXPECT_EQ(f.runs[2][0].code, c.code) << c.what;
        EXPECT_EQ(f.runs[3][0].end, Run::End::exited) << c.what;
        EXPECT_EQ(requests_after_start(k.log, 0, 1), (std::vector<std::string>{"0 <- 0", "0 <- 1", "0 <- 2", "0 <- 3"}))
            << c.what;
        EXPECT_EQ(requests_after_start(k.log, 0, 2), (std::vector<std::string>{"0 <- 3", "0 <- 4", "0 <- 5"}))
            << c.what;
    }
}

TEST(Jobs, AStalledKeeperIsLostWhenItIsDueNotBefore)
{
    FakeKeepers k(1, 2);
    k.cues[0] = {Cue::Does::stall, 0, 0, 0};
    Finished f;
    run_steps(k, 1, 2, f.call);
    // Lost at its start plus the limit and the grace, then step 1 in a
    // second.
    EXPECT_DOUBLE_EQ(k.now, 10 + keeper_grace + 1);
}

// An answer that comes right at the deadline is taken, not dropped; a
// keeper that answered near its deadline has the grace to start the next,
// and a new keeper the grace to start its first.
TEST(Jobs, AnAnswerAtTheDeadlineCounts)
{
    FakeKeepers k(1, 3);
    k.cues[0] = {Cue::Does::answer, 10 + keeper_grace, 0, keeper_grace - 0.1};
    k.cues[1] = {Cue::Does::answer, 1, 0, keeper_grace - 0.1};
    Finished f;
    const Outcome o = run_steps(k, 1, 3, f.call);
    EXPECT_FALSE(o.error);
    for (std::size_t s = 0; s < 3; ++s) {
        ASSERT_EQ(f.runs[s].size(), 1U);
        EXPECT_EQ(f.runs[s][0].end, Run::End::exited) << "step " << s;
    }
    EXPECT_EQ(count(k.log, "start 0"), 1U);
}

TEST(Jobs, AStopEndsTheCheckAndPassesOnOnlyWhatFinished)
{
    FakeKeepers k(2, 10);
    k.signals[2.5] = SIGINT;
    Finished f;
    const Outcome o = run_steps(k, 2, 10, f.call);
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_FALSE(o.error);
    EXPECT_EQ(f.runs.size(), 4U); // steps 0 to 3 ended by 2 s
    for (std::size_t s = 0; s < 4; ++s)
        EXPECT_EQ(f.runs[s].size(), 1U);
    // Nothing is given after the stop.
    const auto hung = std::find(k.log.begin(), k.log.end(), "0 hung up");
    ASSERT_NE(hung, k.log.end());
    EXPECT_TRUE(std::none_of(hung, k.log.end(), [](const std::string &l) { return l.find("<-") != std::string::npos; }));
    EXPECT_DOUBLE_EQ(k.now, 2.5);
}

// After a stop, a keeper that does not hand back its run within the grace
// is ended, and its program is not blamed.
TEST(Jobs, AfterAStopAKeeperThatDoesNotAnswerIsEndedUnblamed)
{
    FakeKeepers k(2, 10);
    k.cues[2] = {Cue::Does::stall, 0, 0, 0}; // the first step of keeper 1
    k.signals[0.5] = SIGTERM;
    Finished f;
    const Outcome o = run_steps(k, 2, 10, f.call);
    EXPECT_EQ(o.signal, SIGTERM);
    EXPECT_TRUE(f.runs.empty());
    EXPECT_DOUBLE_EQ(k.now, 0.5 + keeper_grace);
    EXPECT_EQ(count(k.log, "start 1"), 1U);
}

TEST(Jobs, APauseStopsEveryKeeperFirstAndContinuesThemAfter)
{
    FakeKeepers k(2, 6);
    k.signals[1.5] = SIGTSTP;
    Finished f;
    const Outcome o = run_steps(k, 2, 6, f.call);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(f.runs.size(), 6U);
    const auto at = std::find(k.log.begin(), k.log.end(), "freeze 0");
    ASSERT_NE(at, k.log.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 5),
              (std::vector<std::string>{"freeze 0", "freeze 1", "stopped by " + std::to_string(SIGTSTP), "thaw 0",
                                        "thaw 1"}));
    for (const auto &[step, runs] : f.runs)
        EXPECT_EQ(runs[0].end, Run::End::exited) << "step " << step;
}

// suite's own failures stop the check and blame no program: a keeper that
// ends by itself, a run it could not make, a keeper that cannot be started
// again or that ends before its first step, and a wait that fails, which is
// not waited on again.
TEST(Jobs, SuitesOwnFailuresStopTheCheckAndBlameNoProgram)
{
    {
        FakeKeepers k(1, 6);
        k.cues[3] = {Cue::Does::exit, 0.5, 1, 0};
        Finished f;
        const Outcome o = run_steps(k, 1, 6, f.call);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->message(), "a keeper process ended by itself with exit status 1");
        EXPECT_EQ(f.runs.size(), 3U);
        EXPECT_EQ(count(k.log, "start 0"), 1U);
    }
    {
        FakeKeepers k(2, 6);
        k.cues[2] = {Cue::Does::fail_run, 0.5, 0, 0};
        Finished f;
        const Outcome o = run_steps(k, 2, 6, f.call);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->message(), "cannot run /b/x: pipe: Too many open files");
        EXPECT_EQ(f.runs.count(2), 0U);
    }
    {
        FakeKeepers k(1, 6);
        k.cues[1] = {Cue::Does::die, 0.5, SIGKILL, 0};
        Finished f;
        bool first = true;
        // The keeper starts once, and not again.
        std::function<void(std::size_t, ::Run &&)> call = [&](std::size_t step, ::Run &&r) {
            if (first)
                k.start_fails = true;
            first = false;
            f.call(step, std::move(r));
        };
        const Outcome o = run_steps(k, 1, 6, call);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->message(), "cannot start a keeper process: fork: Resource temporarily unavailable");
        EXPECT_EQ(f.runs[1][0].end, Run::End::keeper_lost);
        EXPECT_EQ(f.runs.size(), 2U);
    }
    {
        FakeKeepers k(1, 6);
        k.dead_on_start = true;
        Finished f;
        const Outcome o = run_steps(k, 1, 6, f.call);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->message(), "a keeper process ended before it was given a program to run");
        EXPECT_EQ(count(k.log, "start 0"), 1U);
        EXPECT_TRUE(f.runs.empty());
    }
    {
        FakeKeepers k(2, 6);
        k.wait_fails = true;
        Finished f;
        const Outcome o = run_steps(k, 2, 6, f.call);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->message(), "poll: Cannot allocate memory");
        EXPECT_EQ(k.waits, 1);
        EXPECT_EQ(count(k.log, "end 0") + count(k.log, "end 1"), 2U);
        EXPECT_TRUE(f.runs.empty());
    }
}

} // namespace

namespace {

// Rounds that go on until decided: the loop asks at the start and whenever
// every step wanted so far is done, gives nothing beyond what is wanted, and
// tells each keeper to end once no more is.
TEST(Jobs, StepsAreGivenAsFarAsTheyAreWanted)
{
    FakeKeepers k(2, 30);
    std::vector<std::size_t> asked;
    const Wanted wanted = [&asked](std::size_t done) {
        asked.push_back(done);
        return done < 9 ? done + 3 : done;
    };
    Finished f;
    const Outcome o = run_steps(k, 2, 30, f.call, wanted);
    EXPECT_FALSE(o.error);
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 3, 6, 9}));
    EXPECT_EQ(f.runs.size(), 9U);
    for (std::size_t s = 9; s < 30; ++s)
        EXPECT_EQ(count(k.log, "0 <- " + std::to_string(s)) + count(k.log, "1 <- " + std::to_string(s)), 0U);
}

// Wanted up to the last step, the loop asks no more and tells the keepers to
// end with it, as with every step planned.
TEST(Jobs, TheLastRoundIsGivenWithTheEndMarker)
{
    FakeKeepers k(1, 6);
    std::vector<std::size_t> asked;
    const Wanted wanted = [&asked](std::size_t done) {
        asked.push_back(done);
        return done + 3;
    };
    Finished f;
    run_steps(k, 1, 6, f.call, wanted);
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(f.runs.size(), 6U);
    EXPECT_EQ(count(k.log, "0 end"), 1U);
}

} // namespace
