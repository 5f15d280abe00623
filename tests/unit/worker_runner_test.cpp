// The worker runner on the fake platform: the stop request, the watchdog, calls a worker
// makes on the main thread, the bitness scope and the progress variables.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "interpreter/worker_runner.h"
#include "tests/unit/command_script.h"

namespace zev {
namespace {

using testing::CommandScript;

// A gate a worker waits at until the test opens it.
struct Gate {
    // The flag is set under the lock and the notification sent after release, so a woken waiter
    // finds it already true.
    void Open() {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        changed.notify_all();
    }
    // Waits until the gate opens, at most a time no test should reach.
    void Wait() {
        // The predicate sends any early wakeup back to waiting. The ten-second limit makes a
        // broken runner fail the test rather than hang it.
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(10), [this] { return open; });
    }
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
};

void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A script context ready for the runner: the progress variables at their start values.
struct RunnerFixture {
    // Seeds the cancellation flag, both ticks, and the progress text, range and position that the
    // runner reads and writes.
    explicit RunnerFixture(bool silent) {
        script.context.silent = silent;
        for (const auto& [name, value] : {std::pair{u"QUIB_IsCancelled", u"FALSE"}, {u"QUIB_LastDelegateTick", u"0"},
                                          {u"QUIB_LastActiveTick", u"0"}, {u"QUIB_thProgressText", u""},
                                          {u"QUIB_thMin", u"0"}, {u"QUIB_thMax", u"100"}, {u"QUIB_thProgress", u"0"}})
            script.variables.SetItem(name, value);
    }
    void Cancel() { script.variables.SetItem(u"QUIB_IsCancelled", u"TRUE"); }
    Text Value(TextView name) const { return script.Value(name); }

    CommandScript script;
};

const char* ModeName(bool silent) {
    return silent ? "silent" : "interactive";
}

// In both modes a stop is requested, and seen by the worker, exactly when QUIB_IsCancelled was
// TRUE before Run. A worker that keeps polling StopRequested ends by itself, so nothing is
// abandoned. The uncancelled worker ends after three rounds; the cancelled one would run a
// thousand without the stop.
TEST(WorkerRunner, StopIsRequestedOnlyAfterACancellation) {
    for (const bool silent : {true, false}) {
        for (const bool cancelled : {false, true}) {
            SCOPED_TRACE(std::string(ModeName(silent)) + (cancelled ? " cancelled" : ""));
            RunnerFixture fixture(silent);
            if (cancelled) fixture.Cancel();
            std::atomic<bool> saw_stop{false};
            WorkerRunner runner(fixture.script.context);
            const WorkerOutcome outcome = runner.Run([&saw_stop, cancelled](WorkerControl& worker) {
                // A cancelled worker is asked to stop; one that is not runs to its end.
                for (int round = 0; round < (cancelled ? 1000 : 3) && !worker.StopRequested(); ++round) {
                    worker.PublishProgress(u"working", 0, 100, round % 101);
                    Pause(5);
                }
                saw_stop = worker.StopRequested();
            });
            EXPECT_EQ(outcome.stop_requested, cancelled);
            EXPECT_EQ(saw_stop.load(), cancelled);
            EXPECT_FALSE(outcome.abandoned);
            // The watchdog's look starts from the worker's last publication.
            EXPECT_EQ(fixture.Value(u"QUIB_LastActiveTick") != u"0", cancelled);
        }
    }
}

// After the stop request the worker goes quiet and the fake tick jumps 6000, past the watchdog
// period, so Run returns while the worker still waits at the gate. The gate and flags are shared
// pointers because the worker outlives Run. WaitForEnd keeps the fixture alive until the worker
// ends, and its late publication and main-thread call have no effect.
TEST(WorkerRunner, WatchdogGivesUpASilentWorkerAfterACancellation) {
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(ModeName(silent));
        RunnerFixture fixture(silent);
        fixture.Cancel();
        auto gate = std::make_shared<Gate>();
        auto late_call_ran = std::make_shared<std::atomic<bool>>(false);
        auto late_call_accepted = std::make_shared<std::atomic<bool>>(true);
        fake::FakeSystemInfo& system = fixture.script.fake.system;
        WorkerRunner runner(fixture.script.context);
        const WorkerOutcome outcome =
            runner.Run([&system, gate, late_call_ran, late_call_accepted](WorkerControl& worker) {
                worker.PublishProgress(u"started", 0, 100, 1);
                while (!worker.StopRequested()) Pause(5);
                // Stuck and silent for longer than the watchdog period.
                system.tick += 6000;
                gate->Wait();
                // Given up: what it reports or asks for now reaches nobody.
                worker.PublishProgress(u"late", 0, 100, 99);
                *late_call_accepted = worker.CallOnMainThread([late_call_ran] { *late_call_ran = true; });
            });
        EXPECT_TRUE(outcome.stop_requested);
        EXPECT_TRUE(outcome.abandoned);
        gate->Open();
        ASSERT_TRUE(outcome.WaitForEnd(10000));
        EXPECT_FALSE(late_call_accepted->load());
        EXPECT_FALSE(late_call_ran->load());
        EXPECT_EQ(fixture.Value(u"QUIB_thProgressText"), u"started");
        EXPECT_EQ(fixture.Value(u"QUIB_thProgress"), u"1");
    }
}

// Each 6000-tick jump follows a publication, and the 150 ms pause gives the runner time to see it.
// The watchdog therefore finds the worker active every time, and position 2 shows that all three
// rounds ran.
TEST(WorkerRunner, WatchdogKeepsAWorkerThatGoesOnPublishing) {
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(ModeName(silent));
        RunnerFixture fixture(silent);
        fixture.Cancel();
        fake::FakeSystemInfo& system = fixture.script.fake.system;
        WorkerRunner runner(fixture.script.context);
        const WorkerOutcome outcome = runner.Run([&system](WorkerControl& worker) {
            while (!worker.StopRequested()) Pause(5);
            // Slow to stop, but it reports before every period runs out.
            for (int round = 0; round < 3; ++round) {
                worker.PublishProgress(u"stopping", 0, 100, round);
                system.tick += 6000;
                Pause(150);
            }
        });
        EXPECT_TRUE(outcome.stop_requested);
        EXPECT_FALSE(outcome.abandoned);
        EXPECT_EQ(fixture.Value(u"QUIB_thProgress"), u"2");
    }
}

// CallOnMainThread runs the callback on the thread that called Run and blocks the worker until it
// returns. The answer set inside is seen right after the call, and an exception thrown there
// reaches the worker from that call.
TEST(WorkerRunner, WorkerRunsACallOnTheMainThreadAndWaitsForIt) {
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(ModeName(silent));
        RunnerFixture fixture(silent);
        UserInterface& ui = fixture.script.fake.ui;
        std::thread::id ran_on;
        bool accepted = false;
        bool answer_seen = false;
        Text failure;
        WorkerRunner runner(fixture.script.context);
        runner.Run([&](WorkerControl& worker) {
            bool answer = false;
            accepted = worker.CallOnMainThread([&] {
                ran_on = std::this_thread::get_id();
                ui.ShowMessage(u"Setup", u"Overwrite the newer file?", MessageIcon::Question);
                answer = true;
            });
            answer_seen = answer;
            try {
                worker.CallOnMainThread([] { throw std::runtime_error("prompt failed"); });
            } catch (const std::runtime_error& error) {
                failure = FromUtf8(error.what());
            }
        });
        EXPECT_TRUE(accepted);
        EXPECT_EQ(ran_on, std::this_thread::get_id());
        EXPECT_TRUE(answer_seen);
        EXPECT_EQ(failure, u"prompt failed");
        EXPECT_EQ(fixture.script.Messages(), std::vector<Text>{u"Overwrite the newer file?"});
    }
}

// ScriptMode suspends redirection and uses the 64-bit view only for x64 or ia64 on 64-bit Windows.
// NoRedirection suspends on 64-bit Windows even for Win32, but its view still follows the mode,
// and EngineDefaults never suspends. The suspension happens once, is undone when the worker
// throws, and Run passes on the worker's exception.
TEST(WorkerRunner, BitnessScopeHoldsForTheWorkerAndEndsWhenItThrows) {
    const struct {
        WorkerBitness bitness;
        BitnessMode mode;
        bool windows_64;
        bool suspended;
        RegistryView view;
    } cases[] = {
        {WorkerBitness::ScriptMode, BitnessMode::X64, true, true, RegistryView::Bits64},
        {WorkerBitness::ScriptMode, BitnessMode::Ia64, true, true, RegistryView::Bits64},
        {WorkerBitness::ScriptMode, BitnessMode::Win32, true, false, RegistryView::Bits32},
        {WorkerBitness::ScriptMode, BitnessMode::X64, false, false, RegistryView::Bits32},
        {WorkerBitness::NoRedirection, BitnessMode::Win32, true, true, RegistryView::Bits32},
        {WorkerBitness::NoRedirection, BitnessMode::X64, true, true, RegistryView::Bits64},
        {WorkerBitness::EngineDefaults, BitnessMode::X64, true, false, RegistryView::Bits32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(BitnessModeText(c.mode)) + " bitness " + std::to_string(static_cast<int>(c.bitness)) +
                     (c.windows_64 ? " on 64-bit" : " on 32-bit"));
        RunnerFixture fixture(true);
        fixture.script.context.bitness_mode = c.mode;
        fake::FakeSystemInfo& system = fixture.script.fake.system;
        system.is_64_bit = c.windows_64;
        int active_inside = -1;
        // Starts from the other view so that the check proves the worker's call returned the
        // expected one.
        RegistryView view_inside = c.view == RegistryView::Bits32 ? RegistryView::Bits64 : RegistryView::Bits32;
        WorkerRunner runner(fixture.script.context, {.bitness = c.bitness});
        EXPECT_EQ(runner.registry_view(), c.view);
        try {
            runner.Run([&](WorkerControl& worker) {
                active_inside = system.redirection_active.load();
                view_inside = worker.registry_view();
                throw std::runtime_error("disk full");
            });
            ADD_FAILURE() << "the worker's failure did not reach the statement";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "disk full");
        }
        EXPECT_EQ(active_inside, c.suspended ? 1 : 0);
        EXPECT_EQ(view_inside, c.view);
        EXPECT_EQ(system.redirection_suspensions.load(), c.suspended ? 1 : 0);
        EXPECT_EQ(system.redirection_active.load(), 0);
    }
}

// Values beyond 32 bits are kept whole. $IGNORE$ keeps the old text while the numbers change; 0 to
// 0 with position −1 keeps the numbers while the text changes; $QUIB$ changes neither. Every
// publication renews QUIB_LastDelegateTick to the current tick.
TEST(WorkerRunner, ProgressReachesTheProgressVariables) {
    // Each publication and the text, minimum, maximum and position it leaves.
    const struct {
        const char16_t* text;
        int64_t minimum, maximum, position;
        std::vector<Text> expected;
    } steps[] = {
        {u"Copying a.txt", 0, 5000000000, 2500000000, {u"Copying a.txt", u"0", u"5000000000", u"2500000000"}},
        {u"$IGNORE$", 10, 20, 15, {u"Copying a.txt", u"10", u"20", u"15"}},
        {u"Copying b.txt", 0, 0, -1, {u"Copying b.txt", u"10", u"20", u"15"}},
        {u"$QUIB$", 0, 100, 99, {u"Copying b.txt", u"10", u"20", u"15"}},
    };
    RunnerFixture fixture(true);
    TVariableManager& variables = fixture.script.variables;
    fake::FakeSystemInfo& system = fixture.script.fake.system;
    std::vector<std::vector<Text>> seen;
    std::vector<bool> tick_renewed;
    // With publish_state, the finished and cancelled flags read FALSE inside the worker and the
    // finished flag is TRUE after Run.
    WorkerRunner runner(fixture.script.context, {.publish_state = true});
    runner.Run([&](WorkerControl& worker) {
        seen.push_back({variables.ValueOf(u"QUIB_thFinished"), variables.ValueOf(u"QUIB_thCancelled")});
        for (const auto& step : steps) {
            const Text before = variables.ValueOf(u"QUIB_LastDelegateTick");
            worker.PublishProgress(step.text, step.minimum, step.maximum, step.position);
            const Text after = variables.ValueOf(u"QUIB_LastDelegateTick");
            tick_renewed.push_back(after != before && after == FromInt(static_cast<int64_t>(system.tick.load())));
            seen.push_back({variables.ValueOf(u"QUIB_thProgressText"), variables.ValueOf(u"QUIB_thMin"),
                            variables.ValueOf(u"QUIB_thMax"), variables.ValueOf(u"QUIB_thProgress")});
        }
    });
    ASSERT_EQ(seen.size(), std::size(steps) + 1);
    EXPECT_EQ(seen[0], (std::vector<Text>{u"FALSE", u"FALSE"}));
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(seen[i + 1], steps[i].expected) << ToUtf8(steps[i].text);
        EXPECT_TRUE(tick_renewed[i]) << ToUtf8(steps[i].text);
    }
    EXPECT_EQ(fixture.Value(u"QUIB_thFinished"), u"TRUE");
    EXPECT_EQ(fixture.Value(u"QUIB_thCancelled"), u"FALSE");
}

// A cancellation that leads to a stop request is published as QUIB_thCancelled TRUE, next to the
// finished flag.
TEST(WorkerRunner, CancelledStateIsPublishedWithTheStopRequest) {
    RunnerFixture fixture(false);
    fixture.Cancel();
    WorkerRunner runner(fixture.script.context, {.publish_state = true});
    runner.Run([](WorkerControl& worker) {
        while (!worker.StopRequested()) Pause(5);
    });
    EXPECT_EQ(fixture.Value(u"QUIB_thCancelled"), u"TRUE");
    EXPECT_EQ(fixture.Value(u"QUIB_thFinished"), u"TRUE");
}

// Parsing ignores case, so "X64" reads as x64, while "win64" and the empty text are refused. When
// a text matches the canonical spelling, that spelling parses back to the same mode.
TEST(BitnessMode, TextsRoundTripAndOthersAreRefused) {
    const struct {
        const char16_t* text;
        std::optional<BitnessMode> mode;
    } cases[] = {
        {u"Win32", BitnessMode::Win32}, {u"x64", BitnessMode::X64}, {u"ia64", BitnessMode::Ia64},
        {u"X64", BitnessMode::X64},     {u"win64", std::nullopt},   {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseBitnessMode(c.text), c.mode) << ToUtf8(c.text);
        if (c.mode && EqualsNoCase(c.text, BitnessModeText(*c.mode))) {
            EXPECT_EQ(ParseBitnessMode(BitnessModeText(*c.mode)), c.mode);
        }
    }
    EXPECT_EQ(BitnessModeText(BitnessMode::Win32), u"Win32");
    EXPECT_EQ(BitnessModeText(BitnessMode::X64), u"x64");
    EXPECT_EQ(BitnessModeText(BitnessMode::Ia64), u"ia64");
}

// In64BitMode holds only for x64 or ia64 on 64-bit Windows, and the registry view follows it.
TEST(BitnessMode, SixtyFourBitModeNeedsA64BitModeOn64BitWindows) {
    const struct {
        BitnessMode mode;
        bool windows_64;
        bool on;
    } cases[] = {
        {BitnessMode::Win32, true, false},
        {BitnessMode::X64, true, true},
        {BitnessMode::Ia64, true, true},
        {BitnessMode::X64, false, false},
    };
    for (const auto& c : cases) {
        CommandScript script;
        script.context.bitness_mode = c.mode;
        script.fake.system.is_64_bit = c.windows_64;
        EXPECT_EQ(script.context.In64BitMode(), c.on) << ToUtf8(BitnessModeText(c.mode));
        EXPECT_EQ(script.context.RegistryViewForMode(), c.on ? RegistryView::Bits64 : RegistryView::Bits32);
    }
}

}  // namespace
}  // namespace zev
