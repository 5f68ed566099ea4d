// Clocks, the worker thread, the critical section and COM start-up counting.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/sys/SysThread.h"

using namespace psys;

namespace {

TEST(SysThread, RunsTheProcedureAndGivesItsResult) {
    std::atomic<int> value{0};
    Thread t;
    EXPECT_EQ(t.Wait(), 0u) << "no thread yet";
    EXPECT_FALSE(t.SetPriority(ThreadPriority::Normal));
    // The procedure spins until `value` is set, which keeps the thread alive while the checks on
    // existence, a second start and priority run.
    ASSERT_TRUE(t.Start(
        [](void* p) -> uint32_t {
            auto* v = static_cast<std::atomic<int>*>(p);
            while (v->load() == 0) Sleep(1);
            return uint32_t(v->load() * 2);
        },
        &value));
    EXPECT_TRUE(t.Exists());
    EXPECT_FALSE(t.Start([](void*) -> uint32_t { return 0; }, nullptr)) << "one thread per object";
    EXPECT_TRUE(t.SetPriority(ThreadPriority::AboveNormal));
    EXPECT_EQ(t.Priority(), ThreadPriority::AboveNormal);
    // Lets the procedure go on: it returns 21 * 2, the 42 that Wait hands back.
    value = 21;
    EXPECT_EQ(t.Wait(), 42u);
    EXPECT_TRUE(t.Finished());
    // Wait gives up the thread but the object still reports it as finished, and a new Start is
    // accepted from here on.
    EXPECT_FALSE(t.Exists());
    // The object can run a new thread after the wait.
    ASSERT_TRUE(t.Start([](void*) -> uint32_t { return 5; }, nullptr));
    EXPECT_EQ(t.Wait(), 5u);
    EXPECT_FALSE(t.Start(nullptr, nullptr));
}

TEST(SysThread, DestructorWaitsForTheThread) {
    std::atomic<bool> done{false};
    {
        // The inner block ends without a Wait, so the destructor has to do the waiting. `done` is
        // declared outside because the thread still writes to it during that time.
        Thread t;
        t.Start(
            [](void* p) -> uint32_t {
                Sleep(10);
                static_cast<std::atomic<bool>*>(p)->store(true);
                return 0;
            },
            &done);
    }
    EXPECT_TRUE(done.load());
}

TEST(SysCriticalSection, SerialisesThreadsAndLetsTheHolderReenter) {
    struct Shared {
        CriticalSection cs;
        long counter = 0;  // guarded by cs, deliberately not atomic
    } shared;
    auto work = [](void* p) -> uint32_t {
        auto* s = static_cast<Shared*>(p);
        for (int i = 0; i < 50000; ++i) {
            s->cs.Enter();
            // Each Enter needs its own Leave: the section stays held until the second one.
            s->cs.Enter();  // nested entry by the holder
            ++s->counter;
            s->cs.Leave();
            s->cs.Leave();
        }
        return 0;
    };
    Thread a, b;
    ASSERT_TRUE(a.Start(work, &shared));
    ASSERT_TRUE(b.Start(work, &shared));
    a.Wait();
    b.Wait();
    // Two threads of 50000 steps each. An increment lost to a race would leave the sum short.
    EXPECT_EQ(shared.counter, 100000);

    // TryEnter from another thread fails while the section is held: the
    // probe returns 1 when it could not enter, 0 when it could (and left).
    auto tryEnter = [](void* p) -> uint32_t {
        auto* s = static_cast<Shared*>(p);
        if (!s->cs.TryEnter()) return 1;
        s->cs.Leave();
        return 0;
    };
    shared.cs.Enter();
    Thread probe;
    // The attempt must come from another thread, because the holder itself may enter again.
    probe.Start(tryEnter, &shared);
    EXPECT_EQ(probe.Wait(), 1u);
    shared.cs.Leave();
    probe.Start(tryEnter, &shared);
    EXPECT_EQ(probe.Wait(), 0u);
}

TEST(SysClock, CounterAndTickCountMoveForward) {
    int64_t freq = 0, a = 0, b = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&freq));
    EXPECT_GT(freq, 1000);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    const uint32_t t0 = GetTickCount();
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    // The frequency is in counts per second, so a fiftieth of it is 20 ms.
    EXPECT_GE(b - a, freq / 50) << "at least the 20 ms slept";
    EXPECT_GE(GetTickCount() - t0, 20u);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(SysCom, InitialisationIsCounted) {
    // Other code in the process may have started COM already, so the checks are relative to this
    // count. S_OK is expected for the first initialisation, S_FALSE for later ones.
    const int base = ComInitCount();
    EXPECT_EQ(CoInitialize(), base == 0 ? S_OK : S_FALSE);
    EXPECT_EQ(CoInitialize(), S_FALSE);
    EXPECT_EQ(ComInitCount(), base + 2);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(ComInitCount(), base);
    // Tried just when nobody else holds a count, since the extra call would otherwise take theirs
    // away.
    if (base == 0) {
        CoUninitialize();  // unbalanced: stays at zero
        EXPECT_EQ(ComInitCount(), 0);
    }
}

}  // namespace
