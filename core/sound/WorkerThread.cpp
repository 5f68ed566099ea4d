/*
 * Runs the object's virtual body on a thread and shares one lock and condition variable between
 * its sleeps and the callers that end them.
 */
#include "core/sound/WorkerThread.h"

#include <chrono>

WorkerThread::~WorkerThread() { Stop(); }

uint32_t WorkerThread::Entry(void* self) { return static_cast<WorkerThread*>(self)->Run(); }

void WorkerThread::Start() {
    Stop();
    running = 1;
    thread = new psys::Thread();
    if (!thread->Start(&WorkerThread::Entry, this)) {
        running = 0;
        delete thread;
        thread = nullptr;
        return;
    }
    // Run may already be executing here and can still read 0.
    threadId = thread->Id();
}

void WorkerThread::Stop() {
    if (!thread) return;
    {
        std::lock_guard<std::mutex> hold(m_wakeLock);
        // Cleared under the lock, or it could fall between a sleeper's test and its wait and the
        // notify would be lost.
        running = 0;
    }
    m_wake.notify_all();
    thread->Wait();
    delete thread;
    thread = nullptr;
    threadId = 0;
}

bool WorkerThread::SleepFor(uint32_t ms) {
    std::unique_lock<std::mutex> hold(m_wakeLock);
    const bool early =
        m_wake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_woken || !running.load(); });
    // Several wakes before one sleep count as one.
    m_woken = false;
    return early;
}

void WorkerThread::Wake() {
    {
        std::lock_guard<std::mutex> hold(m_wakeLock);
        m_woken = true;
    }
    m_wake.notify_all();
}
