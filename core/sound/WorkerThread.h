#pragma once
// A minimal thread base: Start runs the object's Run on a thread of its own,
// Stop ends the loop and waits for the thread. The loop's sleeps are waits
// that Wake and Stop end early.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/sys/SysThread.h"

class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // The thread's body; the base does nothing. Returns the thread's result.
    virtual uint32_t Run() { return 0; }

    // Stops a thread that still exists, sets `running` (before the new thread
    // can look at it) and starts the thread; `running` is cleared again when
    // the thread cannot be made.
    void Start();
    // Clears `running`, ends a sleep in progress and waits for the thread
    // without a time limit. Nothing without a thread.
    void Stop();
    bool Running() const { return running.load() != 0; }
    bool HasThread() const { return thread != nullptr; }
    // Processor time the thread has used, in seconds.
    double ThreadCpuSeconds() const { return thread ? thread->CpuSeconds() : 0.0; }

protected:
    // Sleeps up to `ms` milliseconds, less when Wake or Stop comes first;
    // true when it was ended early.
    bool SleepFor(uint32_t ms);
    // Ends the current or the next sleep at once.
    void Wake();

    psys::Thread* thread = nullptr;
    uint64_t threadId = 0;
    std::atomic<uint8_t> running{0};

private:
    static uint32_t Entry(void* self);
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_woken = false;
};
