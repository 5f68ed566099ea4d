// Clocks, sleeping, the worker thread and COM start-up.
#include "platform/sys/SysThread.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <system_error>

namespace psys {
namespace {

using Clock = std::chrono::steady_clock;
// Set during static initialisation, so GetTickCount counts from about program start and not from
// the clock's own epoch.
const Clock::time_point g_start = Clock::now();
std::atomic<int> g_comCount{0};

}  // namespace

bool QueryPerformanceFrequency(int64_t* frequency) {
    if (!frequency) return false;
    *frequency = 1000000000;  // the counter counts nanoseconds
    return true;
}

bool QueryPerformanceCounter(int64_t* counter) {
    if (!counter) return false;
    *counter = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    return true;
}

uint32_t GetTickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count();
    // Keeps the low 32 bits, so 4294967296 ms reads as 0; unsigned subtraction of two ticks still
    // gives the right distance across the wrap.
    return uint32_t(uint64_t(ms));
}

void Sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Thread::~Thread() { Wait(); }

bool Thread::Start(ThreadProc proc, void* arg) {
    // A thread stays joinable after its proc returns, so Wait must be called before the object can
    // start another one.
    if (!proc || m_thread.joinable()) return false;
    // Reset before the thread exists, because the new thread writes the result and the flag
    // itself.
    m_finished = false;
    m_result = 0;
    m_priority = ThreadPriority::Normal;
    try {
        m_thread = std::thread([this, proc, arg] {
            // The result is stored before the flag, so whoever sees Finished() as true can rely on
            // the result being written.
            m_result = proc(arg);
            m_finished = true;
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

uint32_t Thread::Wait() {
    if (!m_thread.joinable()) return 0;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // A thread cannot wait for itself: let it go and report nothing.
        m_thread.detach();
        return 0;
    }
    m_thread.join();
    return m_result;
}

uint64_t Thread::Id() const {
    if (!m_thread.joinable()) return 0;
    return uint64_t(std::hash<std::thread::id>{}(m_thread.get_id()));
}

double Thread::CpuSeconds() const {
    if (!m_thread.joinable()) return 0;
    clockid_t clock;
    timespec ts{};
    // std::thread is a pthread here, so its handle names the thread's clock.
    auto handle = const_cast<std::thread&>(m_thread).native_handle();
    if (pthread_getcpuclockid(handle, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool Thread::SetPriority(ThreadPriority priority) {
    if (!m_thread.joinable()) return false;
    m_priority = priority;
    return true;
}

HRESULT CoInitialize() { return g_comCount.fetch_add(1) == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    int c = g_comCount.load();
    // A failed exchange reloads c, so the loop tries again with the current count and stops at
    // zero; surplus calls change nothing.
    while (c > 0 && !g_comCount.compare_exchange_weak(c, c - 1)) {
    }
}

int ComInitCount() { return g_comCount.load(); }

}  // namespace psys
