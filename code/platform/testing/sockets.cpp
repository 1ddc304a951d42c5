// The tests' stand-in for the name resolver.
#include "platform/testing/sockets.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/sockets/pl_sockets.h"
#include "platform/sockets/winsock.h"

namespace {

std::mutex g_lock;
std::condition_variable g_released;
std::map<std::string, u32> g_names;
bool g_hold = false;
int g_calls = 0;

int resolveForTest(const char* name, u32* addrs, int max, int* count, char* canonical, size_t size) {
    std::unique_lock<std::mutex> lock(g_lock);
    // Counted before the wait, so a test can tell that a held lookup has arrived.
    ++g_calls;
    // The wait gives up g_lock while it sleeps, so names can be added and the hold lifted
    // meanwhile. The predicate sends a spurious wakeup back to sleep.
    g_released.wait(lock, [] { return !g_hold; });
    if (size) canonical[0] = 0;
    auto it = g_names.find(name);
    if (it == g_names.end() || max < 1) return WSAHOST_NOT_FOUND;
    addrs[0] = it->second;
    *count = 1;
    return 0;
}

}  // namespace

void pl_TestResolverInstall() {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_calls = 0;
    }
    pl_SetResolver(resolveForTest);
}

void pl_TestResolverRemove() {
    // New lookups are turned away before the hold is lifted. A lookup still waiting then wakes to
    // an empty g_names and gets WSAHOST_NOT_FOUND.
    pl_SetResolver(nullptr);
    std::lock_guard<std::mutex> lock(g_lock);
    g_names.clear();
    g_hold = false;
    g_released.notify_all();
}

void pl_TestResolverAdd(const char* name, u32 addr) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_names[name] = addr;
}

void pl_TestResolverHold(bool hold) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_hold = hold;
    if (!hold) g_released.notify_all();
}

int pl_TestResolverCalls() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_calls;
}

int pl_TestLookupThreads() { return pl_LookupThreadsRunning(); }
