// The host database: names to addresses and back, on the calling thread or, with
// WSAAsyncGetHostByName, on a thread of the lookup's own.
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/sockets/pl_sockos.h"
#include "platform/sockets/pl_sockets.h"
#include "platform/sockets/winsock.h"

namespace {

constexpr int kMaxAddrs = 16;
constexpr size_t kMaxName = 255;

std::atomic<PlResolveFn> g_resolve{nullptr};
std::atomic<int> g_running{0};

int resolve(const char* name, u32* addrs, int* count, char* canonical, size_t size) {
    if (strlen(name) > kMaxName) return WSAHOST_NOT_FOUND;
    PlResolveFn fn = g_resolve.load();
    return fn ? fn(name, addrs, kMaxAddrs, count, canonical, size)
              : sockos_Resolve(name, addrs, kMaxAddrs, count, canonical, size);
}

// Lays a hostent and everything it points to into buf: the bytes needed (the data fit
// when that is at most buflen).
int packHostent(char* buf, int buflen, const char* name, const u32* addrs, int count) {
    uintptr_t base = reinterpret_cast<uintptr_t>(buf);
    uintptr_t at = (base + alignof(hostent) - 1) & ~(alignof(hostent) - 1);
    size_t head = at - base;
    size_t nameLen = strlen(name) + 1;
    size_t need = head + sizeof(hostent) + sizeof(char*) + (count + 1) * sizeof(char*) + count * 4u + nameLen;
    if (need > static_cast<size_t>(buflen)) return static_cast<int>(need);
    hostent* h = reinterpret_cast<hostent*>(at);
    char** aliases = reinterpret_cast<char**>(h + 1);
    char** list = aliases + 1;
    char* data = reinterpret_cast<char*>(list + count + 1);
    char* text = data + count * 4u;
    aliases[0] = nullptr;
    for (int i = 0; i < count; ++i) {
        memcpy(data + 4 * i, &addrs[i], 4);
        list[i] = data + 4 * i;
    }
    list[count] = nullptr;
    memcpy(text, name, nameLen);
    h->h_name = text;
    h->h_aliases = aliases;
    h->h_addrtype = AF_INET;
    h->h_length = 4;
    h->h_addr_list = list;
    return static_cast<int>(need);
}

// A lookup that runs on its own thread. The thread holds its own reference and its own
// copy of the name; the caller's buffer is written only under the lock, and only while
// the lookup has not been cancelled.
struct Lookup {
    std::mutex lock;
    bool cancelled = false;
    bool finished = false;
    HWND wnd = nullptr;
    UINT msg = 0;
    char* buf = nullptr;
    int buflen = 0;
    std::string name;
    uintptr_t id = 0;
};

// The table of running lookups. Lookup threads are detached and may still be on their
// way out when the program ends (a cancelled lookup waits for the system's resolver), so
// the table and its lock are never destroyed: a late thread never meets a freed one.
std::mutex& g_tasksLock = *new std::mutex;
std::map<uintptr_t, std::shared_ptr<Lookup>>& g_tasks = *new std::map<uintptr_t, std::shared_ptr<Lookup>>;
uintptr_t g_nextTask = 1;

void runLookup(std::shared_ptr<Lookup> task) {
    u32 addrs[kMaxAddrs];
    int count = 0;
    char canonical[kMaxName + 1];
    int error = resolve(task->name.c_str(), addrs, &count, canonical, sizeof canonical);
    // Off the table before the answer is posted: the caller may go on to end the program
    // as soon as the message arrives, and the thread then touches nothing shared but the
    // message queue. A cancel that comes now finds the lookup finished.
    {
        std::lock_guard<std::mutex> tasks(g_tasksLock);
        g_tasks.erase(task->id);
    }
    {
        std::lock_guard<std::mutex> lock(task->lock);
        if (!task->cancelled) {
            int need = 0;
            if (!error) {
                need = packHostent(task->buf, task->buflen, canonical[0] ? canonical : task->name.c_str(), addrs,
                                   count);
                if (need > task->buflen) error = WSAENOBUFS;
            }
            task->finished = true;
            // Posted under the lock: once a cancel has returned, no message can follow.
            PostMessage(task->wnd, task->msg, static_cast<WPARAM>(task->id),
                        static_cast<LPARAM>(static_cast<DWORD>(WSAMAKEASYNCREPLY(error ? need : 0, error))));
        }
    }
    task.reset();
    g_running.fetch_sub(1);
}

}  // namespace

void pl_SetResolver(PlResolveFn fn) { g_resolve.store(fn); }
int pl_LookupThreadsRunning() { return g_running.load(); }

hostent* gethostbyname(const char* name) {
    alignas(hostent) thread_local char buf[MAXGETHOSTSTRUCT];
    if (!sock_Started()) return nullptr;
    if (!name) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    u32 addrs[kMaxAddrs];
    int count = 0;
    char canonical[kMaxName + 1];
    int e = resolve(name, addrs, &count, canonical, sizeof canonical);
    if (e) {
        WSASetLastError(e);
        return nullptr;
    }
    if (packHostent(buf, sizeof buf, canonical[0] ? canonical : name, addrs, count) > static_cast<int>(sizeof buf)) {
        WSASetLastError(WSANO_RECOVERY);
        return nullptr;
    }
    return reinterpret_cast<hostent*>(buf);
}

hostent* gethostbyaddr(const char* addr, int len, int type) {
    alignas(hostent) thread_local char buf[MAXGETHOSTSTRUCT];
    if (!sock_Started()) return nullptr;
    if (!addr || len < 4) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    if (type != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    u32 a;
    memcpy(&a, addr, 4);
    char name[kMaxName + 1];
    int e = sockos_ReverseLookup(a, name, sizeof name);
    if (e) {
        WSASetLastError(e);
        return nullptr;
    }
    packHostent(buf, sizeof buf, name, &a, 1);
    return reinterpret_cast<hostent*>(buf);
}

int gethostname(char* name, int namelen) {
    if (!sock_Started()) return SOCKET_ERROR;
    if (!name || namelen <= 0) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    int e = sockos_HostName(name, static_cast<size_t>(namelen));
    if (e) {
        WSASetLastError(e);
        return SOCKET_ERROR;
    }
    return 0;
}

HANDLE_ASYNC WSAAsyncGetHostByName(HWND wnd, UINT msg, const char* name, char* buf, int buflen) {
    if (!sock_Started()) return nullptr;
    if (!wnd || !name || !buf || buflen <= 0) {
        WSASetLastError(WSAEINVAL);
        return nullptr;
    }
    auto task = std::make_shared<Lookup>();
    task->wnd = wnd;
    task->msg = msg;
    task->buf = buf;
    task->buflen = buflen;
    task->name = name;
    {
        std::lock_guard<std::mutex> tasks(g_tasksLock);
        task->id = g_nextTask++;
        g_tasks[task->id] = task;
    }
    g_running.fetch_add(1);
    try {
        std::thread(runLookup, task).detach();
    } catch (const std::system_error&) {
        g_running.fetch_sub(1);
        std::lock_guard<std::mutex> tasks(g_tasksLock);
        g_tasks.erase(task->id);
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    return reinterpret_cast<HANDLE_ASYNC>(task->id);
}

int WSACancelAsyncRequest(HANDLE_ASYNC handle) {
    std::shared_ptr<Lookup> task;
    {
        std::lock_guard<std::mutex> tasks(g_tasksLock);
        auto it = g_tasks.find(reinterpret_cast<uintptr_t>(handle));
        if (it != g_tasks.end()) {
            task = it->second;
            g_tasks.erase(it);
        }
    }
    if (!task) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    std::lock_guard<std::mutex> lock(task->lock);
    if (task->finished) {
        WSASetLastError(WSAEALREADY);
        return SOCKET_ERROR;
    }
    task->cancelled = true;
    return 0;
}
