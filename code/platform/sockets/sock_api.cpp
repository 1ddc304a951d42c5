// Winsock's calls on the system's sockets: the socket table, the error of each thread,
// blocking mode, and the notifications of WSAAsyncSelect.
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/sockets/pl_sockos.h"
#include "platform/sockets/pl_sockets.h"
#include "platform/sockets/watch.h"
#include "platform/sockets/winsock.h"

namespace {

// One entry of g_socks, read and changed under g_lock. The Armed flags make notifications
// one-shot: pl_SocketReady clears a flag when it posts the event, and the call that answers the
// event sets it again (recv for FD_READ, accept for FD_ACCEPT, a send that would block for
// FD_WRITE). wanted reads this state to decide what the watcher should look for.
struct Sock {
    int fd = -1;
    bool stream = true;
    bool nonBlocking = false;
    bool listening = false;
    bool connecting = false;  // a non-blocking connect under way
    bool connected = false;
    bool sendShut = false;
    bool recvShut = false;
    // WSAAsyncSelect
    HWND wnd = nullptr;
    UINT msg = 0;
    long events = 0;
    bool readArmed = false;
    bool writeArmed = false;
    bool acceptArmed = false;
    bool connectArmed = false;
    // Set once FD_CLOSE has been posted, so that it is told once. Reading does not clear it; a new
    // WSAAsyncSelect does.
    bool closePosted = false;
    bool closeBlocked = false;  // data wait that nobody reads yet, so a close cannot be seen
    bool dead = false;          // errors the watcher reports that no event can carry
    unsigned watching = 0;      // conditions the watcher has now
};

// A notification gathered under the lock and posted after it. It copies the window, message and
// handle, because the socket's record may be gone by the time deliver runs.
struct Post {
    HWND wnd;
    UINT msg;
    SOCKET s;
    long event;
    int error;
};

// Guards the table, the handle counter, the start count and the watcher pointer. It is not
// recursive, so code that holds it must not call a function here that locks it again.
std::mutex g_lock;
std::unordered_map<SOCKET, Sock> g_socks;
// Handles come from this counter, not from the descriptor. The system reuses descriptor numbers,
// but a closed handle is not given out again until the counter wraps, so a stale handle is found
// missing instead of reaching a newer socket.
SOCKET g_next = 0x100;
int g_startCount = 0;
const PlSocketWatcher* g_watcher = nullptr;
// One per thread, so it needs no lock. Successful calls leave the old value in place.
thread_local int t_error = 0;

// For calls that return int. Those that return a SOCKET set t_error themselves and return
// INVALID_SOCKET.
int fail(int error) {
    t_error = error;
    return SOCKET_ERROR;
}

// The record of a socket, or null with the error set. The caller holds the lock.
Sock* find(SOCKET s) {
    if (!g_startCount) {
        t_error = WSANOTINITIALISED;
        return nullptr;
    }
    auto it = g_socks.find(s);
    if (it == g_socks.end()) {
        t_error = WSAENOTSOCK;
        return nullptr;
    }
    return &it->second;
}

// The conditions that can give one of the socket's armed events now.
unsigned wanted(const Sock& k) {
    if (!k.wnd || !k.events || k.dead) return 0;
    unsigned c = 0;
    if (!k.stream) {
        if ((k.events & FD_READ) && k.readArmed) c |= PL_WATCH_IN;
        if ((k.events & FD_WRITE) && k.writeArmed) c |= PL_WATCH_OUT;
        return c;
    }
    if (k.listening) return (k.events & FD_ACCEPT) && k.acceptArmed ? PL_WATCH_IN : 0;
    // The end of a connect shows as the socket becoming writable, so both events wait for
    // PL_WATCH_OUT. FD_WRITE counts here too, since it is due as soon as the connect succeeds.
    if (k.connecting) return (k.events & (FD_CONNECT | FD_WRITE)) ? PL_WATCH_OUT : 0;
    if (!k.connected) return 0;
    if (!k.closePosted) {
        if ((k.events & FD_READ) && k.readArmed) c |= PL_WATCH_IN;
        // A close is noticed by reading, so FD_CLOSE needs PL_WATCH_IN even while FD_READ is
        // disarmed. With unread data in the way that condition would hold all the time, and
        // closeBlocked drops it until the next read.
        if ((k.events & FD_CLOSE) && !k.closeBlocked) c |= PL_WATCH_IN;
    }
    if ((k.events & FD_WRITE) && k.writeArmed) c |= PL_WATCH_OUT;
    return c;
}

// Brings the watcher up to date with the socket. The caller holds the lock; the watcher
// takes only its own loop's lock, never this one.
void rewatch(SOCKET s, Sock& k) {
    unsigned c = wanted(k);
    if (c == k.watching || !g_watcher) return;
    k.watching = c;
    g_watcher->watch(s, k.fd, c);
}

// Clears the watcher's interest without touching the armed flags or the requested events, so a
// later rewatch can restore it.
void unwatch(SOCKET s, Sock& k) {
    if (k.watching && g_watcher) g_watcher->watch(s, k.fd, 0);
    k.watching = 0;
}

// Called without g_lock, so the lock is not held across PostMessage. The low half of lParam
// carries the event and the high half the error.
void deliver(const std::vector<Post>& posts) {
    for (const Post& p : posts)
        PostMessage(p.wnd, p.msg, static_cast<WPARAM>(p.s),
                    static_cast<LPARAM>(static_cast<DWORD>(WSAMAKESELECTREPLY(p.event, p.error))));
}

SOCKET addSock(Sock k) {
    SOCKET s = g_next++;
    g_socks.emplace(s, k);
    return s;
}

// The watcher lets go before the descriptor is closed; otherwise it could go on watching a number
// that the system has given to another file. The entry stays in g_socks, and the caller removes
// it.
void closeRecord(SOCKET s, Sock& k) {
    unwatch(s, k);
    sockos_Close(k.fd);
}

// Address and port are passed on in network byte order, just as the caller stored them. On failure
// only *error is written.
bool readAddr(const sockaddr* name, int namelen, u32* addr, u16* port, int* error) {
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) {
        *error = WSAEFAULT;
        return false;
    }
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(name);
    if (in->sin_family != AF_INET) {
        *error = WSAEAFNOSUPPORT;
        return false;
    }
    *addr = in->sin_addr.s_addr;
    *port = in->sin_port;
    return true;
}

// Writes nothing and returns false when the buffer is null or too short. accept and recvfrom check
// the buffer beforehand and ignore the result; getsockname and getpeername turn false into
// WSAEFAULT.
bool writeAddr(sockaddr* name, int* namelen, u32 addr, u16 port) {
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(sockaddr_in))) return false;
    sockaddr_in in;
    memset(&in, 0, sizeof in);
    in.sin_family = AF_INET;
    in.sin_port = port;
    in.sin_addr.s_addr = addr;
    memcpy(name, &in, sizeof in);
    *namelen = sizeof in;
    return true;
}

bool optionOf(int optname, SockosOption* o) {
    switch (optname) {
    case SO_REUSEADDR: *o = SOCKOS_REUSEADDR; return true;
    case SO_KEEPALIVE: *o = SOCKOS_KEEPALIVE; return true;
    case SO_BROADCAST: *o = SOCKOS_BROADCAST; return true;
    case SO_DONTROUTE: *o = SOCKOS_DONTROUTE; return true;
    case SO_OOBINLINE: *o = SOCKOS_OOBINLINE; return true;
    case SO_SNDBUF: *o = SOCKOS_SNDBUF; return true;
    case SO_RCVBUF: *o = SOCKOS_RCVBUF; return true;
    case SO_ACCEPTCONN: *o = SOCKOS_ACCEPTCONN; return true;
    default: return false;
    }
}

// Returns the error instead of setting it, and leaves *out unset in that case. A single unknown
// bit refuses the whole call, even beside valid flags.
int msgFlags(int flags, int* out) {
    if (flags & ~(MSG_OOB | MSG_PEEK | MSG_DONTROUTE)) return WSAEOPNOTSUPP;
    *out = (flags & MSG_OOB ? SOCKOS_MSG_OOB : 0) | (flags & MSG_PEEK ? SOCKOS_MSG_PEEK : 0) |
           (flags & MSG_DONTROUTE ? SOCKOS_MSG_DONTROUTE : 0);
    return 0;
}

}  // namespace

// --- start and errors ---

int WSAStartup(WORD versionRequested, WSADATA* data) {
    BYTE major = static_cast<BYTE>(versionRequested & 0xFF), minor = static_cast<BYTE>(versionRequested >> 8);
    if (!data) return WSAEFAULT;
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    memset(data, 0, sizeof *data);
    // The low byte is the major version. A request for 1.1 (0x0101) gets 1.1, while 2.3 or 3.0 is
    // brought down to 2.2, the highest offered.
    data->wVersion = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : MAKEWORD(major, minor);
    data->wHighVersion = MAKEWORD(2, 2);
    strcpy(data->szDescription, "gunship sockets on POSIX");
    strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0xFFFF;
    data->iMaxUdpDg = 65467;
    std::lock_guard<std::mutex> lock(g_lock);
    ++g_startCount;
    return 0;
}

int WSACleanup() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_startCount) return fail(WSANOTINITIALISED);
    // Starts are counted, so after two WSAStartup calls the first cleanup only lowers the count to
    // 1 and the sockets live on. The last one closes all that the program left open.
    if (--g_startCount == 0) {
        // closeRecord does not erase, which keeps this loop's iterators valid; the table is
        // emptied afterwards.
        for (auto& [s, k] : g_socks) closeRecord(s, k);
        g_socks.clear();
    }
    return 0;
}

// Lets code outside this file make the same check as find, with the same error left for the
// calling thread.
bool sock_Started() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_startCount) t_error = WSANOTINITIALISED;
    return g_startCount > 0;
}

int WSAGetLastError() { return t_error; }
void WSASetLastError(int error) { t_error = error; }

// --- sockets ---

SOCKET socket(int af, int type, int protocol) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_startCount) {
        t_error = WSANOTINITIALISED;
        return INVALID_SOCKET;
    }
    if (af != AF_INET) {
        t_error = WSAEAFNOSUPPORT;
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM && type != SOCK_DGRAM) {
        t_error = WSAESOCKTNOSUPPORT;
        return INVALID_SOCKET;
    }
    // Zero means the usual protocol of the type. Otherwise the two must agree: SOCK_STREAM with
    // IPPROTO_UDP is refused.
    if (protocol != 0 && protocol != (type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP)) {
        t_error = WSAEPROTONOSUPPORT;
        return INVALID_SOCKET;
    }
    Sock k;
    k.stream = type == SOCK_STREAM;
    int e = sockos_Socket(k.stream, &k.fd);
    if (e) {
        t_error = e;
        return INVALID_SOCKET;
    }
    return addSock(k);
}

int closesocket(SOCKET s) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    closeRecord(s, *k);
    g_socks.erase(s);
    return 0;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    u32 addr;
    u16 port;
    int e;
    if (!readAddr(name, namelen, &addr, &port, &e)) return fail(e);
    e = sockos_Bind(k->fd, addr, port);
    return e ? fail(e) : 0;
}

int listen(SOCKET s, int backlog) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    if (!k->stream) return fail(WSAEOPNOTSUPP);
    if (k->connected || k->connecting) return fail(WSAEISCONN);
    // A backlog of zero or less becomes 1.
    int e = sockos_Listen(k->fd, backlog < 1 ? 1 : backlog);
    if (e) return fail(e);
    k->listening = true;
    rewatch(s, *k);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return INVALID_SOCKET;
    if (!k->listening) {
        t_error = WSAEINVAL;
        return INVALID_SOCKET;
    }
    // Checked before a connection is taken, so that a bad buffer does not cost the caller a
    // waiting connection.
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(sockaddr_in)))) {
        t_error = WSAEFAULT;
        return INVALID_SOCKET;
    }
    Sock n;
    u32 a;
    u16 p;
    int e = sockos_Accept(k->fd, &n.fd, &a, &p);
    // Re-armed whether or not a connection was taken. With two clients waiting, the first
    // FD_ACCEPT leads to one accept, and this lets the second client be announced.
    k->acceptArmed = true;
    rewatch(s, *k);
    if (e) {
        t_error = e;
        return INVALID_SOCKET;
    }
    n.stream = true;
    n.connected = true;
    // The new socket starts with the listening socket's notifications.
    n.wnd = k->wnd;
    n.msg = k->msg;
    n.events = k->events;
    n.nonBlocking = k->nonBlocking;
    // The mode is set on the new descriptor itself. If that fails, the descriptor is closed by
    // hand, because it is not in the table yet and nothing else would close it.
    if (n.nonBlocking && (e = sockos_SetNonBlocking(n.fd, true)) != 0) {
        sockos_Close(n.fd);
        t_error = e;
        return INVALID_SOCKET;
    }
    // All are armed at once; wanted picks those that suit a connected stream. A client that has
    // already sent data thus causes FD_READ for the new handle without a prior recv.
    n.readArmed = n.writeArmed = n.acceptArmed = n.connectArmed = true;
    if (addr) writeAddr(addr, addrlen, a, p);
    SOCKET ns = addSock(n);
    rewatch(ns, g_socks[ns]);
    return ns;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        Sock* k = find(s);
        if (!k) return SOCKET_ERROR;
        if (k->listening) return fail(WSAEINVAL);
        if (k->connected && k->stream) return fail(WSAEISCONN);
        if (k->connecting) return fail(WSAEALREADY);
        fd = k->fd;
        // These connects are done under the lock, so the state and the watcher change together
        // with the system's socket, before pl_SocketReady can look at the record.
        if (k->nonBlocking || !k->stream) {
            u32 addr;
            u16 port;
            int e;
            if (!readAddr(name, namelen, &addr, &port, &e)) return fail(e);
            e = sockos_Connect(fd, addr, port);
            // The connect goes on in the background. The caller still gets SOCKET_ERROR with
            // WSAEWOULDBLOCK, and pl_SocketReady settles the result later. Until then another
            // connect gives WSAEALREADY.
            if (e == WSAEWOULDBLOCK && k->stream) {
                k->connecting = true;
                k->connectArmed = true;
                k->writeArmed = true;
                rewatch(s, *k);
            } else if (e == 0) {
                k->connected = true;
                k->writeArmed = true;
                rewatch(s, *k);
            }
            return e ? fail(e) : 0;
        }
    }
    // A blocking connect waits outside the lock, so that other threads go on.
    u32 addr;
    u16 port;
    int e;
    if (!readAddr(name, namelen, &addr, &port, &e)) return fail(e);
    e = sockos_Connect(fd, addr, port);
    std::lock_guard<std::mutex> lock(g_lock);
    // Another thread may have closed the socket during the wait. find then fails and sets its own
    // error, which takes the place of the connect's result.
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    if (e) return fail(e);
    k->connected = true;
    return 0;
}

int send(SOCKET s, const char* buf, int len, int flags) {
    int fd, f, e;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        Sock* k = find(s);
        if (!k) return SOCKET_ERROR;
        // A null buffer is accepted only with a length of zero.
        if (len < 0 || (!buf && len)) return fail(WSAEFAULT);
        if (k->sendShut) return fail(WSAESHUTDOWN);
        if (k->stream && !k->connected) return fail(WSAENOTCONN);
        if ((e = msgFlags(flags, &f)) != 0) return fail(e);
        fd = k->fd;
    }
    size_t done = 0;
    e = sockos_Send(fd, buf, static_cast<size_t>(len), f, &done);
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    // FD_WRITE is armed again only here. A program that gets a short count must go on sending
    // until it sees WSAEWOULDBLOCK before it can expect another FD_WRITE.
    if (e == WSAEWOULDBLOCK) {
        k->writeArmed = true;
        rewatch(s, *k);
    }
    // sendShut was false at the start of the call, so finding it true here means that another
    // thread shut down sending meanwhile. The reset is then reported as that shutdown.
    if (e) return fail(e == WSAECONNRESET && k->sendShut ? WSAESHUTDOWN : e);
    return static_cast<int>(done);
}

int recv(SOCKET s, char* buf, int len, int flags) {
    int fd, f, e;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        Sock* k = find(s);
        if (!k) return SOCKET_ERROR;
        if (len < 0 || (!buf && len)) return fail(WSAEFAULT);
        if (k->recvShut) return fail(WSAESHUTDOWN);
        if (k->stream && !k->connected) return fail(WSAENOTCONN);
        if ((e = msgFlags(flags, &f)) != 0) return fail(e);
        fd = k->fd;
    }
    size_t done = 0;
    e = sockos_Recv(fd, buf, static_cast<size_t>(len), f, &done);
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    // Reading re-enables FD_READ, and lets a close behind the data be seen.
    k->readArmed = true;
    k->closeBlocked = false;
    k->dead = false;
    rewatch(s, *k);
    if (e) return fail(e);
    return static_cast<int>(done);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    int fd, f, e;
    u32 addr = 0;
    u16 port = 0;
    bool stream;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        Sock* k = find(s);
        if (!k) return SOCKET_ERROR;
        if (len < 0 || (!buf && len)) return fail(WSAEFAULT);
        if (k->sendShut) return fail(WSAESHUTDOWN);
        if ((e = msgFlags(flags, &f)) != 0) return fail(e);
        stream = k->stream;
        // A connected or stream socket ignores the address, as on Windows.
        if (!stream && to && !readAddr(to, tolen, &addr, &port, &e)) return fail(e);
        // A datagram without an address needs a peer set earlier by connect.
        if (!stream && !to && !k->connected) return fail(WSAEDESTADDRREQ);
        fd = k->fd;
    }
    // send takes g_lock itself, so this call must stay outside the block above. It repeats the
    // checks on the socket and the flags.
    if (stream || !to) return send(s, buf, len, flags);
    size_t done = 0;
    e = sockos_SendTo(fd, buf, static_cast<size_t>(len), f, addr, port, &done);
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    if (e == WSAEWOULDBLOCK) {
        k->writeArmed = true;
        rewatch(s, *k);
    }
    if (e) return fail(e);
    return static_cast<int>(done);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    int fd, f, e;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        Sock* k = find(s);
        if (!k) return SOCKET_ERROR;
        if (len < 0 || (!buf && len)) return fail(WSAEFAULT);
        if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr_in)))) return fail(WSAEFAULT);
        if (k->recvShut) return fail(WSAESHUTDOWN);
        if ((e = msgFlags(flags, &f)) != 0) return fail(e);
        fd = k->fd;
    }
    size_t done = 0;
    u32 addr = 0;
    u16 port = 0;
    bool cut = false;
    e = sockos_RecvFrom(fd, buf, static_cast<size_t>(len), f, &addr, &port, &done, &cut);
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    k->readArmed = true;
    k->closeBlocked = false;
    k->dead = false;
    rewatch(s, *k);
    if (e) return fail(e);
    // Comes before the size check, so the caller learns the sender even when the call ends in
    // WSAEMSGSIZE.
    if (from) writeAddr(from, fromlen, addr, port);
    // A datagram that did not fit is an error, not a short count: 100 bytes read into a buffer of
    // 60 give SOCKET_ERROR. A stream has no message borders, so there the flag is ignored.
    if (cut && !k->stream) return fail(WSAEMSGSIZE);
    return static_cast<int>(done);
}

int shutdown(SOCKET s, int how) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    if (how < SD_RECEIVE || how > SD_BOTH) return fail(WSAEINVAL);
    if (k->stream && !k->connected) return fail(WSAENOTCONN);
    int e = sockos_Shutdown(k->fd, how);
    if (e) return fail(e);
    // The flags change only after the system call has succeeded. SD_BOTH passes both tests and
    // sets both; from then on send and recv fail with WSAESHUTDOWN without reaching the system.
    if (how != SD_SEND) k->recvShut = true;
    if (how != SD_RECEIVE) k->sendShut = true;
    return 0;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    if (!optval) return fail(WSAEFAULT);
    int e;
    if (level == SOL_SOCKET && optname == SO_LINGER) {
        if (optlen < static_cast<int>(sizeof(linger))) return fail(WSAEFAULT);
        linger l;
        // Copied out because a char pointer need not be aligned for the structure.
        memcpy(&l, optval, sizeof l);
        e = sockos_SetLinger(k->fd, l.l_onoff != 0, l.l_linger);
    } else if (level == SOL_SOCKET && optname == SO_DONTLINGER) {
        if (optlen < static_cast<int>(sizeof(int))) return fail(WSAEFAULT);
        int v;
        memcpy(&v, optval, sizeof v);
        // The option is the reverse of lingering: a value of 1 turns lingering off, and 0 turns it
        // on with a time of 0 seconds.
        e = sockos_SetLinger(k->fd, v == 0, 0);
    } else {
        SockosOption o;
        if (level == IPPROTO_TCP && optname == TCP_NODELAY) {
            if (!k->stream) return fail(WSAENOPROTOOPT);
            o = SOCKOS_NODELAY;
        } else if (level != SOL_SOCKET) {
            return fail(WSAEINVAL);
        } else if (!optionOf(optname, &o) || o == SOCKOS_ACCEPTCONN) {
            return fail(WSAENOPROTOOPT);
        }
        if (optlen < static_cast<int>(sizeof(int))) return fail(WSAEFAULT);
        int v;
        memcpy(&v, optval, sizeof v);
        e = sockos_SetOption(k->fd, o, v);
    }
    return e ? fail(e) : 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    if (!optval || !optlen) return fail(WSAEFAULT);
    int v = 0, e;
    if (level == SOL_SOCKET && optname == SO_LINGER) {
        if (*optlen < static_cast<int>(sizeof(linger))) return fail(WSAEFAULT);
        bool on;
        int secs;
        if ((e = sockos_GetLinger(k->fd, &on, &secs)) != 0) return fail(e);
        linger l{static_cast<u16>(on ? 1 : 0), static_cast<u16>(secs)};
        memcpy(optval, &l, sizeof l);
        *optlen = sizeof l;
        return 0;
    }
    if (*optlen < static_cast<int>(sizeof(int))) return fail(WSAEFAULT);
    if (level == SOL_SOCKET && optname == SO_ERROR) {
        // Two errors are kept apart: v is the socket's pending error, handed to the caller as the
        // option's value, and e tells whether the query itself failed.
        e = sockos_TakeError(k->fd, &v);
    } else if (level == SOL_SOCKET && optname == SO_TYPE) {
        e = sockos_Type(k->fd, &v);
    } else if (level == SOL_SOCKET && optname == SO_DONTLINGER) {
        bool on;
        int secs;
        e = sockos_GetLinger(k->fd, &on, &secs);
        v = on ? 0 : 1;
    } else {
        SockosOption o;
        if (level == IPPROTO_TCP && optname == TCP_NODELAY) {
            o = SOCKOS_NODELAY;
        } else if (level != SOL_SOCKET || !optionOf(optname, &o)) {
            // An unknown level gives WSAEINVAL; a known level with an unknown option gives
            // WSAENOPROTOOPT.
            return fail(level != SOL_SOCKET && level != IPPROTO_TCP ? WSAEINVAL : WSAENOPROTOOPT);
        }
        e = sockos_GetOption(k->fd, o, &v);
        // Linux keeps twice the buffer size asked for, for its own bookkeeping.
        if (!e && (o == SOCKOS_SNDBUF || o == SOCKOS_RCVBUF)) v /= 2;
        // On-off options are brought to exactly 0 or 1, whatever non-zero value the system uses
        // for on.
        if (!e && o != SOCKOS_SNDBUF && o != SOCKOS_RCVBUF) v = v ? 1 : 0;
    }
    if (e) return fail(e);
    memcpy(optval, &v, sizeof v);
    *optlen = sizeof v;
    return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    u32 a;
    u16 p;
    int e = sockos_LocalName(k->fd, &a, &p);
    if (e) return fail(e);
    if (a == 0 && p == 0) return fail(WSAEINVAL);  // not bound yet
    return writeAddr(name, namelen, a, p) ? 0 : fail(WSAEFAULT);
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    u32 a;
    u16 p;
    int e = sockos_PeerName(k->fd, &a, &p);
    if (e) return fail(e);
    return writeAddr(name, namelen, a, p) ? 0 : fail(WSAEFAULT);
}

int ioctlsocket(SOCKET s, long cmd, unsigned long* argp) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    if (!argp) return fail(WSAEFAULT);
    // The command's top bit may be set, which makes it negative in a 32-bit long. Comparing as u32
    // gives the same answer for either width of long.
    if (static_cast<u32>(cmd) == FIONBIO) {
        bool on = *argp != 0;
        // Notifications need a non-blocking socket, so blocking mode is refused until
        // WSAAsyncSelect has been called with no events.
        if (!on && k->events) return fail(WSAEINVAL);
        int e = sockos_SetNonBlocking(k->fd, on);
        if (e) return fail(e);
        k->nonBlocking = on;
        return 0;
    }
    if (static_cast<u32>(cmd) == FIONREAD) {
        u32 n = 0;
        int e = sockos_BytesWaiting(k->fd, &n);
        if (e) return fail(e);
        *argp = n;
        return 0;
    }
    return fail(WSAEINVAL);
}

// Replaces the earlier request as a whole: asking for FD_READ and then for FD_WRITE leaves
// FD_WRITE alone. With events of zero the notifications stop, but the socket stays non-blocking.
int WSAAsyncSelect(SOCKET s, HWND wnd, UINT msg, long events) {
    std::lock_guard<std::mutex> lock(g_lock);
    Sock* k = find(s);
    if (!k) return SOCKET_ERROR;
    if (events & ~static_cast<long>(FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE))
        return fail(WSAEINVAL);
    if (events && (!wnd || !IsWindow(wnd))) return fail(WSAEINVAL);
    if (events && !g_watcher) return fail(WSAENETDOWN);
    if (!k->nonBlocking) {
        int e = sockos_SetNonBlocking(k->fd, true);
        if (e) return fail(e);
        k->nonBlocking = true;
    }
    k->wnd = events ? wnd : nullptr;
    k->msg = msg;
    k->events = events;
    // A new request starts every event afresh: conditions that hold now are told at once.
    k->readArmed = k->writeArmed = k->acceptArmed = true;
    // Armed only while a connect is under way; a later connect arms it itself.
    k->connectArmed = k->connecting;
    k->closePosted = false;
    k->closeBlocked = false;
    k->dead = false;
    if (events) rewatch(s, *k);
    else unwatch(s, *k);
    return 0;
}

// The order matters: the old watcher drops its sockets while g_watcher still points to it, which
// also brings watching to 0. rewatch then sees a difference for each socket that wants something
// and tells the new watcher. Null leaves the sockets unwatched.
void pl_SetSocketWatcher(const PlSocketWatcher* watcher) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (watcher == g_watcher) return;
    for (auto& [s, k] : g_socks) unwatch(s, k);
    g_watcher = watcher;
    for (auto& [s, k] : g_socks) rewatch(s, k);
}

// Called with the conditions found on a socket. It turns them into events by the socket's state,
// disarms what it posts, updates the watcher, and sends the messages once the lock is released.
void pl_SocketReady(SOCKET s, unsigned conditions) {
    std::vector<Post> posts;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_socks.find(s);
        // The socket may have been closed after the watcher saw the condition, so a missing one is
        // ignored. find is not used, as it would set this thread's error.
        if (it == g_socks.end()) return;
        Sock& k = it->second;
        if (!k.wnd || !k.events) {
            unwatch(s, k);
            return;
        }
        auto post = [&](long event, int error) { posts.push_back(Post{k.wnd, k.msg, s, event, error}); };
        const bool trouble = (conditions & (PL_WATCH_ERR | PL_WATCH_HUP)) != 0;
        if (!k.stream) {
            // An error also wakes the reader of a datagram socket. The event carries 0, and the
            // program meets the error itself when it reads.
            if ((conditions & (PL_WATCH_IN | PL_WATCH_ERR)) && (k.events & FD_READ) && k.readArmed) {
                post(FD_READ, 0);
                k.readArmed = false;
            }
            if ((conditions & PL_WATCH_OUT) && (k.events & FD_WRITE) && k.writeArmed) {
                post(FD_WRITE, 0);
                k.writeArmed = false;
            }
        } else if (k.listening) {
            if ((conditions & (PL_WATCH_IN | PL_WATCH_ERR)) && (k.events & FD_ACCEPT) && k.acceptArmed) {
                post(FD_ACCEPT, 0);
                k.acceptArmed = false;
            }
        } else if (k.connecting) {
            if (conditions & (PL_WATCH_OUT | PL_WATCH_ERR | PL_WATCH_HUP)) {
                int err = 0;
                // Becoming writable means only that the connect has ended; the pending error tells
                // how. If even that cannot be read, the connect counts as failed.
                if (sockos_TakeError(k.fd, &err) != 0) err = WSAENOTCONN;
                k.connecting = false;
                k.connected = err == 0;
                // Posted ahead of FD_WRITE, so the program hears of the connection before it is
                // told to send. After a failure connected stays false, FD_WRITE is not posted, and
                // connect may be tried again.
                if ((k.events & FD_CONNECT) && k.connectArmed) post(FD_CONNECT, err);
                k.connectArmed = false;
                if (!err && (k.events & FD_WRITE) && k.writeArmed) {
                    post(FD_WRITE, 0);
                    k.writeArmed = false;
                }
            }
        } else if (k.connected) {
            if ((conditions & (PL_WATCH_IN | PL_WATCH_ERR | PL_WATCH_HUP)) && !k.closePosted) {
                // What waits: data, the peer's close, or a broken connection.
                char probe;
                size_t got = 0;
                // One byte is peeked at, not taken, so the program's own recv still finds all the
                // data.
                int e = sockos_Recv(k.fd, &probe, 1, SOCKOS_MSG_PEEK, &got);
                if (e == WSAEWOULDBLOCK) {
                    // nothing after all
                } else if (e == 0 && got > 0) {
                    if ((k.events & FD_READ) && k.readArmed) {
                        post(FD_READ, 0);
                        k.readArmed = false;
                    } else {
                        // Say FD_READ and FD_CLOSE are asked for and data arrives. The first
                        // report posts FD_READ and disarms it; a second one, before any recv, ends
                        // here and stops the watch for input. The next recv clears the flag, and a
                        // close behind the data can be seen again.
                        k.closeBlocked = true;
                    }
                } else if (k.events & FD_CLOSE) {
                    // Reached with no bytes and e of 0 for an orderly close, or with the error of
                    // a broken connection, which goes out with the event.
                    post(FD_CLOSE, e);
                    k.closePosted = true;
                } else if ((k.events & FD_READ) && k.readArmed) {
                    // No close asked for: the reader learns of it from recv.
                    post(FD_READ, 0);
                    k.readArmed = false;
                } else {
                    k.closeBlocked = true;
                }
            }
            if ((conditions & PL_WATCH_OUT) && (k.events & FD_WRITE) && k.writeArmed && !k.sendShut) {
                post(FD_WRITE, 0);
                k.writeArmed = false;
            }
        }
        // Errors and hang-ups are reported whatever is watched: when none of them could be
        // told, stop watching until the program next reads.
        if (trouble && posts.empty() && wanted(k) == k.watching) k.dead = true;
        rewatch(s, k);
    }
    deliver(posts);
}

// --- byte order and addresses ---

u32 htonl(u32 v) { return __builtin_bswap32(v); }
u16 htons(u16 v) { return __builtin_bswap16(v); }
u32 ntohl(u32 v) { return __builtin_bswap32(v); }
u16 ntohs(u16 v) { return __builtin_bswap16(v); }

u32 inet_addr(const char* text) {
    u32 a;
    if (!text || !sockos_ParseDotted(text, &a)) return INADDR_NONE;
    return a;
}

char* inet_ntoa(in_addr addr) {
    // Each thread has one buffer, and its next call overwrites the text. 16 bytes hold the longest
    // result, 15 characters and the closing zero.
    thread_local char text[16];
    const u8* b = reinterpret_cast<const u8*>(&addr.s_addr);
    char* p = text;
    for (int i = 0; i < 4; ++i) {
        unsigned v = b[i];
        if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
        // Tests the whole value and not the digit, so that an inner zero is kept: 105 gives 1,
        // then 10 % 10 = 0, then 5, while 7 skips both upper digits.
        if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
        *p++ = i < 3 ? '.' : 0;
    }
    return text;
}
