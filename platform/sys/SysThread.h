#pragma once
// Clocks, sleeping, the worker thread, the critical section and COM start-up.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace psys {

// ---- clocks ----------------------------------------------------------------
// High-resolution counter: ticks of a monotonic clock and their rate (ticks per
// second). Both always succeed here; the bool keeps the callers' fallback path.
bool QueryPerformanceFrequency(int64_t* frequency);
bool QueryPerformanceCounter(int64_t* counter);
// Milliseconds since the program started (wraps after 49.7 days).
uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);

// ---- worker thread ----------------------------------------------------------
enum class ThreadPriority { Lowest, BelowNormal, Normal, AboveNormal, Highest };

using ThreadProc = uint32_t (*)(void* arg);

// One thread of work. Start runs proc(arg) on a new thread with the default
// stack; Wait joins it without a time limit and gives its result. The
// destructor waits for a thread that is still running.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when a thread is already running in this object or creation fails.
    bool Start(ThreadProc proc, void* arg);
    // Joins the thread; returns its result (0 when there was no thread).
    uint32_t Wait();
    // Priorities are not changed for ordinary processes on Linux: the value is
    // kept and reported, the scheduling stays normal. Returns false without a
    // thread.
    bool SetPriority(ThreadPriority priority);
    ThreadPriority Priority() const { return m_priority; }
    bool Exists() const { return m_thread.joinable(); }
    // True once proc has returned.
    bool Finished() const { return m_finished.load(); }
    // The system's identifier of the thread (0 without one).
    uint64_t Id() const;
    // Processor time the thread has used so far, in seconds (0 without one).
    double CpuSeconds() const;

private:
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
    uint32_t m_result = 0;
    ThreadPriority m_priority = ThreadPriority::Normal;
};

// ---- critical section --------------------------------------------------------
// A lock that the thread holding it may enter again (every Enter needs its
// Leave). Leave by a thread that does not hold it is a programming error.
class CriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a critical section for a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~CriticalSectionLock() { m_cs.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& m_cs;
};

// ---- COM start-up -------------------------------------------------------------
// Counted: the first CoInitialize answers S_OK, later ones S_FALSE; each needs a
// CoUninitialize. Nothing else happens (no component runtime exists here).
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
HRESULT CoInitialize();
void CoUninitialize();
int ComInitCount();  // current balance of initialise over uninitialise calls

}  // namespace psys
