// The multimedia timer: one thread per timer sleeping to absolute deadlines of the
// monotonic clock.
#include "platform/win/timer.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/internal/pl_window.h"

namespace {

constexpr long kNsPerMs = 1000000;
constexpr long kNsPerSec = 1000000000;
constexpr UINT kPeriodMax = 1000000;

// One timer, shared by its thread and the table. It stays in g_timers until killed, even after a
// one-shot has fired, and stopTimer() or the thread itself then frees it.
struct Timer {
    UINT id;
    UINT delay;
    LPTIMECALLBACK callback;
    DWORD_PTR user;
    bool periodic;
    std::atomic<bool> stop{false};
    bool ownsItself = false;  // killed from its own callback: the thread frees the record
    pthread_t thread{};
};

std::mutex g_lock;
std::map<UINT, Timer*> g_timers;
UINT g_nextId = 1;

timespec now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

void addNs(timespec& t, long long ns) {
    // With tv_nsec at 900000000, adding 250 ms carries one second and leaves 150000000.
    long long total = t.tv_nsec + ns;
    t.tv_sec += static_cast<time_t>(total / kNsPerSec);
    t.tv_nsec = static_cast<long>(total % kNsPerSec);
}

long long diffNs(const timespec& a, const timespec& b) {
    return (static_cast<long long>(a.tv_sec) - b.tv_sec) * kNsPerSec + (a.tv_nsec - b.tv_nsec);
}

void* timerThread(void* arg) {
    Timer* t = static_cast<Timer*>(arg);
    const long long period = static_cast<long long>(t->delay) * kNsPerMs;
    timespec deadline = now();
    addNs(deadline, period);
    while (!t->stop.load()) {
        // The deadline is absolute, so a sleep broken by a signal resumes with the same end. The
        // function returns the error itself and does not set errno.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        // Looked at again after the sleep, so a timer stopped meanwhile does not fire once more.
        if (t->stop.load()) break;
        t->callback(t->id, 0, t->user, 0, 0);
        if (!t->periodic) break;
        // Steps from the last deadline and not from now, so a late callback does not shift the
        // later ones.
        addNs(deadline, period);
        // After a long stall (a debugger, a suspended machine) count afresh rather than
        // firing a second's worth of callbacks at once.
        timespec n = now();
        if (diffNs(n, deadline) > kNsPerSec) {
            deadline = n;
            addNs(deadline, period);
        }
    }
    if (t->ownsItself) delete t;
    return nullptr;
}

// Takes the timer off the table and stops its thread.
void stopTimer(Timer* t) {
    t->stop.store(true);
    if (pthread_equal(t->thread, pthread_self())) {
        // Called from its own callback: the thread ends when the callback returns.
        t->ownsItself = true;
        pthread_detach(t->thread);
        return;
    }
    // Waits for a callback in progress and for the sleep the thread is in; after that nothing else
    // uses the record.
    pthread_join(t->thread, nullptr);
    delete t;
}

}  // namespace

// A pinned time (tests and the model viewer) while non-negative.
std::atomic<long long> pl_ClockPin{-1};

DWORD timeGetTime() {
    const long long pin = pl_ClockPin.load(std::memory_order_relaxed);
    if (pin >= 0) return static_cast<DWORD>(pin);
    timespec t = now();
    // The cast keeps the low 32 bits, which makes the count wrap.
    return static_cast<DWORD>(static_cast<u64>(t.tv_sec) * 1000 + static_cast<u64>(t.tv_nsec / kNsPerMs));
}

DWORD GetTickCount() { return timeGetTime(); }

void Sleep(DWORD ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec deadline = now();
    addNs(deadline, static_cast<long long>(ms) * kNsPerMs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = kPeriodMax;
    return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT period) { return period >= 1 && period <= kPeriodMax ? TIMERR_NOERROR : TIMERR_NOCANDO; }

UINT timeEndPeriod(UINT period) { return timeBeginPeriod(period); }

UINT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (!callback || delay < 1 || delay > kPeriodMax) return 0;
    Timer* t = new Timer;
    t->delay = delay;
    t->callback = callback;
    t->user = user;
    t->periodic = (flags & TIME_PERIODIC) != 0;
    // Held until the timer is in the table. A callback that kills its own timer at once waits
    // here, and so finds the entry and a filled-in thread handle.
    std::lock_guard<std::mutex> lock(g_lock);
    t->id = g_nextId++;
    // Id 0 means failure, so the counter skips it when it wraps.
    if (g_nextId == 0) g_nextId = 1;
    if (pthread_create(&t->thread, nullptr, timerThread, t) != 0) {
        delete t;
        return 0;
    }
    g_timers[t->id] = t;
    return t->id;
}

UINT timeKillEvent(UINT timerId) {
    Timer* t;
    {
        // The entry is taken out under the lock, so of two kills only one gets the timer. The join
        // comes after the lock is released, because the callback being waited for may itself set
        // or kill a timer.
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_timers.find(timerId);
        if (it == g_timers.end()) return TIMERR_NOCANDO;
        t = it->second;
        g_timers.erase(it);
    }
    stopTimer(t);
    return TIMERR_NOERROR;
}

void pl_KillAllTimers() {
    std::map<UINT, Timer*> all;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Emptied in one step, then stopped without the lock, for the same reason as in
        // timeKillEvent().
        all.swap(g_timers);
    }
    for (auto& [id, t] : all) stopTimer(t);
}
