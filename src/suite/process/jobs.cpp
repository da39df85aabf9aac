#include "jobs.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <utility>

#include "signals.h"

namespace {

// Where a keeper is in its life.
enum class State {
    starting, // started, not yet given a step
    idle,     // nothing to run and nothing more to come: let go, it ends by itself
    busy,     // has steps in hand, and may be given more
    told_end, // has its last steps in hand, and was told to end after them
    stopping, // the check is stopping: no more requests, its run stops
    lost,     // ended, by itself or by the loop; nothing in hand
};

// What happens to a keeper.
enum class Event {
    answer, // it handed back a run
    gone,   // it has ended (its pidfd is readable), or it cannot be reached
    due,    // what it said it needed has passed
    stop,   // the check stops
    pause,  // the terminal stops suite
    resume, // and continues it
};

constexpr std::size_t states = 6;
constexpr std::size_t events = 6;

struct Place {
    State state = State::lost;
    std::deque<std::size_t> in_flight; // the steps given and not yet answered, in order
    double floor = 0;          // given steps when it had none, it is due no sooner than the grace after
    unsigned generation = 0;   // counts the keepers started here, so that news of a lost one is dropped
};

class Loop {
public:
    Loop(Keepers &keepers, std::size_t places, std::size_t steps,
         const std::function<void(std::size_t, Run &&)> &finished, const Wanted &wanted, const Skip &skip)
        : keepers_(keepers), places_(places), steps_(steps), wanted_(wanted), skip_(skip), finished_(finished)
    {
        want_more();
    }

    Outcome run()
    {
        for (std::size_t p = 0; p < places_.size() && !stopping_; ++p)
            restart(p);
        handle_posted();
        for (;;) {
            if (std::none_of(places_.begin(), places_.end(), [](const Place &pl) { return !pl.in_flight.empty(); })) {
                // Every step wanted so far is done: more, or the end.
                if (stopping_ || last_ || !want_more())
                    break;
                for (std::size_t p = 0; p < places_.size(); ++p)
                    if (places_[p].state == State::busy || places_[p].state == State::starting)
                        refill(p);
                handle_posted();
                continue;
            }
            double until = INFINITY;
            std::vector<bool> watched(places_.size());
            for (std::size_t p = 0; p < places_.size(); ++p) {
                watched[p] = !places_[p].in_flight.empty();
                until = std::min(until, deadline(p));
            }
            Woken w = keepers_.wait(until, watched);
            // Nothing can be waited for any more, so nothing is waited for:
            // every keeper ends now.
            if (w.failure) {
                fail(*w.failure);
                for (std::size_t p = 0; p < places_.size(); ++p)
                    if (places_[p].state != State::lost)
                        lose(p);
                break;
            }
            if (is_pause(w.signal)) {
                pause(w.signal);
            } else if (w.signal != 0) {
                outcome_.signal = w.signal;
                stop_all();
            }
            for (std::size_t p : w.answered)
                post(p, Event::answer);
            for (std::size_t p : w.gone)
                post(p, Event::gone);
            handle_posted();
            const double t = keepers_.clock();
            for (std::size_t p = 0; p < places_.size(); ++p)
                if (t >= deadline(p))
                    post(p, Event::due);
            handle_posted();
        }
        return outcome_;
    }

private:
    using Action = void (Loop::*)(std::size_t);

    // What each event does to a keeper in each state.
    static const Action table[states][events];

    void dispatch(std::size_t p, Event e)
    {
        (this->*table[static_cast<std::size_t>(places_[p].state)][static_cast<std::size_t>(e)])(p);
    }

    // Events that arise while another is handled wait their turn here, so
    // that no action calls into another keeper's.
    struct Posted {
        std::size_t place;
        Event event;
        unsigned generation;
    };

    void post(std::size_t p, Event e) { posted_.push_back({p, e, places_[p].generation}); }

    void handle_posted()
    {
        while (!posted_.empty()) {
            const Posted next = posted_.front();
            posted_.pop_front();
            if (next.generation == places_[next.place].generation)
                dispatch(next.place, next.event);
        }
    }

    // The actions --------------------------------------------------------

    void nothing(std::size_t /*place*/) {}

    // Takes every answer that is there, in order, then gives more.
    void collect(std::size_t p)
    {
        Place &pl = places_[p];
        while (!pl.in_flight.empty()) {
            std::optional<Answer> a = keepers_.collect(p);
            if (!a)
                break;
            // A keeper that answers out of turn cannot be trusted with the rest.
            if (a->step != pl.in_flight.front()) {
                lose(p);
                return;
            }
            pl.in_flight.pop_front();
            if (a->failure)
                fail(*a->failure);
            else if (a->run.end != Run::End::stopped)
                finished_(a->step, std::move(a->run));
        }
        if (pl.state == State::busy || pl.state == State::told_end)
            refill(p);
    }

    // Its answers come before its end.
    void collect_and_lose(std::size_t p)
    {
        collect(p);
        if (places_[p].state != State::lost)
            lose(p);
    }

    // An answer that came at the last moment counts; a keeper still owing
    // one past its time is lost.
    void check_due(std::size_t p)
    {
        collect(p);
        if (keepers_.clock() >= deadline(p))
            lose(p);
    }

    // The one way into stopping: its requests end, which stops its run.
    void stop(std::size_t p)
    {
        keepers_.hang_up(p);
        places_[p].state = State::stopping;
    }

    void freeze(std::size_t p) { keepers_.freeze(p); }

    void thaw(std::size_t p) { keepers_.thaw(p); }

    // The keeper is ended with all its program left.  The run it had in
    // hand is its program's doing: reported against it, unless the check is
    // stopping or the keeper failed by itself.  What it had ahead goes to
    // the front of the queue, and a new keeper takes its place.
    void lose(std::size_t p)
    {
        Place &pl = places_[p];
        const Loss loss = keepers_.end(p);
        const bool had_steps = !pl.in_flight.empty();
        pl.state = State::lost;
        if (!stopping_ && had_steps) {
            if (loss.how == Loss::How::exited) {
                fail(Error{"a keeper process ended by itself with exit status " + std::to_string(loss.code)});
            } else {
                Run r;
                r.end = Run::End::keeper_lost;
                r.code = loss.how == Loss::How::late ? -1 : loss.how == Loss::How::stopped ? 0 : loss.code;
                finished_(pl.in_flight.front(), std::move(r));
                pl.in_flight.pop_front();
            }
        }
        // One that ended before it could take its first step would end
        // again, and again.
        if (!stopping_ && !had_steps && work_left())
            fail(Error{"a keeper process ended before it was given a program to run"});
        again_.insert(again_.begin(), pl.in_flight.begin(), pl.in_flight.end());
        pl.in_flight.clear();
        if (!stopping_ && work_left())
            restart(p);
    }

    // Helpers -------------------------------------------------------------

    void restart(std::size_t p)
    {
        Place &pl = places_[p];
        if (Status e = keepers_.start(p)) {
            fail(Error{"cannot start a keeper process: " + e->what, e->code});
            return;
        }
        ++pl.generation;
        pl.state = State::starting;
        refill(p);
    }

    bool work_left() const { return !again_.empty() || next_ < wanted_steps_; }

    // Asks how many steps are wanted now; false when no more are.  Once none
    // are, or all are, keepers are told to end after their last step.
    bool want_more()
    {
        const std::size_t before = wanted_steps_;
        wanted_steps_ = wanted_ ? std::min(wanted_(next_), steps_) : steps_;
        last_ = wanted_steps_ <= next_ || wanted_steps_ >= steps_;
        return wanted_steps_ > before;
    }

    // Gives the keeper steps up to the number it may have ahead, a lost
    // keeper's first; out of steps, it is told so, and ends after its last
    // answer while suite goes on with its own work.
    void refill(std::size_t p)
    {
        Place &pl = places_[p];
        while (pl.in_flight.size() < ahead && work_left()) {
            const std::size_t step = again_.empty() ? next_ : again_.front();
            // A step left out is done without a run.
            if (again_.empty() && skip_ && skip_(step)) {
                ++next_;
                continue;
            }
            if (pl.in_flight.empty())
                pl.floor = keepers_.clock() + keeper_grace;
            if (!keepers_.send(p, static_cast<std::uint32_t>(step))) {
                post(p, Event::gone);
                return;
            }
            pl.in_flight.push_back(step);
            pl.state = State::busy;
            if (again_.empty())
                ++next_;
            else
                again_.pop_front();
        }
        // More may be wanted once every step is done: the keeper waits.
        if (work_left() || !last_)
            return;
        if (pl.in_flight.empty()) {
            keepers_.hang_up(p);
            pl.state = State::idle;
        } else if (pl.state != State::told_end) {
            if (!keepers_.send(p, static_cast<std::uint32_t>(steps_))) {
                post(p, Event::gone);
                return;
            }
            pl.state = State::told_end;
        }
    }

    // When the keeper must have answered by; infinity when it owes nothing.
    double deadline(std::size_t p)
    {
        const Place &pl = places_[p];
        if (pl.in_flight.empty())
            return INFINITY;
        if (pl.state == State::stopping)
            return stop_deadline_;
        if (pl.state == State::busy || pl.state == State::told_end)
            return std::max(pl.floor, keepers_.due(p));
        return INFINITY;
    }

    // The check stops: every keeper's requests end, and each has the grace
    // from now to hand back its run.
    void stop_all()
    {
        if (stopping_)
            return;
        stopping_ = true;
        stop_deadline_ = keepers_.clock() + keeper_grace;
        for (std::size_t p = 0; p < places_.size(); ++p)
            dispatch(p, Event::stop);
    }

    void fail(Error e)
    {
        if (!outcome_.error)
            outcome_.error = std::move(e);
        stop_all();
    }

    // The keepers and their programs stop before suite does, and go on
    // after it.
    void pause(int signal)
    {
        for (std::size_t p = 0; p < places_.size(); ++p)
            dispatch(p, Event::pause);
        keepers_.stop_self(signal);
        for (std::size_t p = 0; p < places_.size(); ++p)
            dispatch(p, Event::resume);
    }

    Keepers &keepers_;
    std::vector<Place> places_;
    const std::size_t steps_;          // every step there may be; the end marker
    const Wanted &wanted_;
    const Skip &skip_;
    std::size_t wanted_steps_ = 0;     // the steps wanted so far
    bool last_ = false;                // no more will be wanted
    const std::function<void(std::size_t, Run &&)> &finished_;
    std::size_t next_ = 0;          // the next step never given
    std::deque<std::size_t> again_; // steps to give again, ahead of next_
    std::deque<Posted> posted_;
    bool stopping_ = false;
    double stop_deadline_ = INFINITY;
    Outcome outcome_;
};

// States down, events across, in the order of the enums.
const Loop::Action Loop::table[states][events] = {
    //             answer          gone                  due               stop            pause          resume
    /* starting */ {&Loop::nothing, &Loop::lose,          &Loop::nothing,   &Loop::stop,    &Loop::freeze, &Loop::thaw},
    /* idle     */ {&Loop::nothing, &Loop::lose,          &Loop::nothing,   &Loop::nothing, &Loop::freeze, &Loop::thaw},
    /* busy     */ {&Loop::collect,    &Loop::collect_and_lose, &Loop::check_due, &Loop::stop,    &Loop::freeze, &Loop::thaw},
    /* told_end */ {&Loop::collect,    &Loop::collect_and_lose, &Loop::check_due, &Loop::stop,    &Loop::freeze, &Loop::thaw},
    /* stopping */ {&Loop::collect,    &Loop::collect_and_lose, &Loop::check_due, &Loop::nothing, &Loop::freeze, &Loop::thaw},
    /* lost     */ {&Loop::nothing, &Loop::nothing,       &Loop::nothing,   &Loop::nothing, &Loop::nothing, &Loop::nothing},
};

} // namespace

Outcome run_steps(Keepers &keepers, std::size_t places, std::size_t steps,
                  const std::function<void(std::size_t, Run &&)> &finished, const Wanted &wanted, const Skip &skip)
{
    return Loop(keepers, places, steps, finished, wanted, skip).run();
}
