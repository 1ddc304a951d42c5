// The sockets layer's system calls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sockets/pl_sockos.h"

namespace {

// Winsock's numbers, kept here so that this file needs no Winsock header.
enum : int {
    kEINTR = 10004,
    kEACCES = 10013,
    kEFAULT = 10014,
    kEINVAL = 10022,
    kEMFILE = 10024,
    kEWOULDBLOCK = 10035,
    kEINPROGRESS = 10036,
    kEALREADY = 10037,
    kENOTSOCK = 10038,
    kEDESTADDRREQ = 10039,
    kEMSGSIZE = 10040,
    kEPROTOTYPE = 10041,
    kENOPROTOOPT = 10042,
    kEPROTONOSUPPORT = 10043,
    kESOCKTNOSUPPORT = 10044,
    kEOPNOTSUPP = 10045,
    kEPFNOSUPPORT = 10046,
    kEAFNOSUPPORT = 10047,
    kEADDRINUSE = 10048,
    kEADDRNOTAVAIL = 10049,
    kENETDOWN = 10050,
    kENETUNREACH = 10051,
    kENETRESET = 10052,
    kECONNABORTED = 10053,
    kECONNRESET = 10054,
    kENOBUFS = 10055,
    kEISCONN = 10056,
    kENOTCONN = 10057,
    kESHUTDOWN = 10058,
    kETIMEDOUT = 10060,
    kECONNREFUSED = 10061,
    kELOOP = 10062,
    kENAMETOOLONG = 10063,
    kEHOSTDOWN = 10064,
    kEHOSTUNREACH = 10065,
    kSYSCALLFAILURE = 10107,
    // The codes from here down belong to name lookups; sockos_MapErrno does not return them.
    kHOST_NOT_FOUND = 11001,
    kTRY_AGAIN = 11002,
    kNO_RECOVERY = 11003,
    kNO_DATA = 11004,
};

// Call this straight after the system call that failed, before another library call can overwrite
// errno.
int lastError() { return sockos_MapErrno(errno); }

// Both arguments are already in network byte order and are stored unswapped. Clearing the
// structure first leaves its padding bytes zero.
sockaddr_in makeAddr(u32 addr, u16 port) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = addr;
    return sa;
}

// Translates flag by flag, since the SOCKOS_ bits are this layer's own. A bit that has no line
// here is dropped without an error.
int sysFlags(int flags) {
    int f = 0;
    if (flags & SOCKOS_MSG_OOB) f |= MSG_OOB;
    if (flags & SOCKOS_MSG_PEEK) f |= MSG_PEEK;
    if (flags & SOCKOS_MSG_DONTROUTE) f |= MSG_DONTROUTE;
    return f;
}

// Finds the system's level and name for an option. On false `name` is left unset, so callers must
// test the result before they use it.
bool optionOf(SockosOption option, int* level, int* name) {
    *level = SOL_SOCKET;
    // The level starts as SOL_SOCKET, and only TCP_NODELAY, which belongs to the TCP protocol,
    // replaces it.
    switch (option) {
    case SOCKOS_REUSEADDR: *name = SO_REUSEADDR; return true;
    case SOCKOS_KEEPALIVE: *name = SO_KEEPALIVE; return true;
    case SOCKOS_BROADCAST: *name = SO_BROADCAST; return true;
    case SOCKOS_DONTROUTE: *name = SO_DONTROUTE; return true;
    case SOCKOS_OOBINLINE: *name = SO_OOBINLINE; return true;
    case SOCKOS_SNDBUF: *name = SO_SNDBUF; return true;
    case SOCKOS_RCVBUF: *name = SO_RCVBUF; return true;
    case SOCKOS_ACCEPTCONN: *name = SO_ACCEPTCONN; return true;
    case SOCKOS_NODELAY:
        *level = IPPROTO_TCP;
        *name = TCP_NODELAY;
        return true;
    }
    return false;
}

// getaddrinfo and getnameinfo return EAI_ codes, a numbering apart from errno, so sockos_MapErrno
// cannot be used on them directly.
int addrInfoError(int e) {
    switch (e) {
    case EAI_AGAIN: return kTRY_AGAIN;
    case EAI_FAIL: return kNO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return kNO_DATA;
#endif
    case EAI_ADDRFAMILY: return kNO_DATA;
    case EAI_MEMORY: return kENOBUFS;
    // EAI_SYSTEM means that the real reason is in errno, which must still be untouched here.
    case EAI_SYSTEM: return lastError();
    // Whatever is left, EAI_NONAME among them, is told as an unknown host.
    default: return kHOST_NOT_FOUND;
    }
}

}  // namespace

// Several errno values may share one Winsock code, so the mapping cannot be reversed.
int sockos_MapErrno(int error) {
    switch (error) {
    // Zero must stay zero: sockos_Connect and sockos_TakeError pass in the value of SO_ERROR,
    // which is 0 when nothing went wrong.
    case 0: return 0;
    case EINTR: return kEINTR;
    case EACCES:
    case EPERM: return kEACCES;
    case EFAULT: return kEFAULT;
    case EINVAL: return kEINVAL;
    // The process's own descriptor limit and the system-wide one become the same code.
    case EMFILE:
    case ENFILE: return kEMFILE;
    // EWOULDBLOCK is the same number as EAGAIN on Linux, so a case of its own would be a duplicate
    // label and would not compile.
    case EAGAIN: return kEWOULDBLOCK;
    case EINPROGRESS: return kEINPROGRESS;
    case EALREADY: return kEALREADY;
    case ENOTSOCK:
    case EBADF: return kENOTSOCK;
    case EDESTADDRREQ: return kEDESTADDRREQ;
    case EMSGSIZE: return kEMSGSIZE;
    case EPROTOTYPE: return kEPROTOTYPE;
    case ENOPROTOOPT: return kENOPROTOOPT;
    case EPROTONOSUPPORT: return kEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return kESOCKTNOSUPPORT;
    case EOPNOTSUPP: return kEOPNOTSUPP;
    case EPFNOSUPPORT: return kEPFNOSUPPORT;
    case EAFNOSUPPORT: return kEAFNOSUPPORT;
    case EADDRINUSE: return kEADDRINUSE;
    case EADDRNOTAVAIL: return kEADDRNOTAVAIL;
    case ENETDOWN: return kENETDOWN;
    case ENETUNREACH: return kENETUNREACH;
    case ENETRESET: return kENETRESET;
    case ECONNABORTED: return kECONNABORTED;
    case ECONNRESET: return kECONNRESET;
    case EPIPE: return kECONNRESET;  // the peer is gone; our own shutdown is told apart above
    case ENOBUFS:
    case ENOMEM: return kENOBUFS;
    case EISCONN: return kEISCONN;
    case ENOTCONN: return kENOTCONN;
    case ESHUTDOWN: return kESHUTDOWN;
    case ETIMEDOUT: return kETIMEDOUT;
    case ECONNREFUSED: return kECONNREFUSED;
    case ELOOP: return kELOOP;
    case ENAMETOOLONG: return kENAMETOOLONG;
    case EHOSTDOWN: return kEHOSTDOWN;
    case EHOSTUNREACH: return kEHOSTUNREACH;
    // An errno without a counterpart still has to give a nonzero code, because 0 means success to
    // the callers.
    default: return kSYSCALLFAILURE;
    }
}

// Makes an IPv4 socket, TCP for `stream` and UDP otherwise. SOCK_CLOEXEC keeps the descriptor out
// of programs started with exec. `fd` is written only on success.
int sockos_Socket(bool stream, int* fd) {
    int s = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) return lastError();
    *fd = s;
    return 0;
}

// An interrupted close counts as success and is not repeated: the number may by then belong to a
// descriptor that another thread has just opened.
int sockos_Close(int fd) {
    // A close interrupted by a signal has still released the descriptor on Linux.
    if (::close(fd) != 0 && errno != EINTR) return lastError();
    return 0;
}

int sockos_SetNonBlocking(int fd, bool on) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return lastError();
    // Only O_NONBLOCK changes; the other status flags read above are written back as they were.
    flags = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    if (fcntl(fd, F_SETFL, flags) != 0) return lastError();
    return 0;
}

// Port 0 lets the system pick a free port, which sockos_LocalName can then tell.
int sockos_Bind(int fd, u32 addr, u16 port) {
    sockaddr_in sa = makeAddr(addr, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return lastError();
    return 0;
}

int sockos_Listen(int fd, int backlog) {
    if (::listen(fd, backlog) != 0) return lastError();
    return 0;
}

// Takes one waiting connection and gives the peer's address and port in network byte order. On
// Linux the new descriptor does not inherit O_NONBLOCK from the listening one, so the caller must
// set it again where it is wanted.
int sockos_Accept(int fd, int* accepted, u32* addr, u16* port) {
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    int s;
    do {
        s = ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) return lastError();
    *accepted = s;
    *addr = sa.sin_addr.s_addr;
    *port = sa.sin_port;
    return 0;
}

// Returns 0 once connected, and kEWOULDBLOCK while a non-blocking connect is still under way. Its
// outcome is then learnt from sockos_Poll and sockos_TakeError.
int sockos_Connect(int fd, u32 addr, u16 port) {
    sockaddr_in sa = makeAddr(addr, port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    // Winsock tells a non-blocking connect under way as "would block".
    if (errno == EINPROGRESS) return kEWOULDBLOCK;
    // Calling connect again after a signal would report EALREADY instead of the result, so this
    // branch waits rather than retries.
    if (errno == EINTR) {
        // The connection goes on in the background; wait for its outcome as a blocking
        // connect would.
        pollfd p{fd, POLLOUT, 0};
        // The wait has no time limit of its own and starts again after each signal; it ends when
        // the kernel has settled the connection either way.
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        int err = 0;
        socklen_t len = sizeof err;
        // Writable alone does not mean connected. SO_ERROR tells the two apart: 0 for success, or
        // an errno such as ECONNREFUSED, which becomes 10061.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return lastError();
        return sockos_MapErrno(err);
    }
    return lastError();
}

// A stream may take fewer bytes than `size`, so callers must look at `done` and send the rest
// themselves.
int sockos_Send(int fd, const void* data, size_t size, int flags, size_t* done) {
    ssize_t n;
    do {
        // Without MSG_NOSIGNAL, sending to a peer that is gone would raise SIGPIPE, which ends the
        // process by default. With it the call fails with EPIPE, mapped to kECONNRESET. EINTR is
        // given only when nothing was sent, so the retry repeats no data.
        n = ::send(fd, data, size, sysFlags(flags) | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return lastError();
    *done = static_cast<size_t>(n);
    return 0;
}

// Success with `done` 0 on a stream, when `size` was not 0, means that the peer has closed its
// side.
int sockos_Recv(int fd, void* data, size_t size, int flags, size_t* done) {
    ssize_t n;
    do {
        n = ::recv(fd, data, size, sysFlags(flags));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return lastError();
    *done = static_cast<size_t>(n);
    return 0;
}

// As sockos_Send, but to a given address. A datagram goes out whole or not at all; one that is too
// large fails with kEMSGSIZE.
int sockos_SendTo(int fd, const void* data, size_t size, int flags, u32 addr, u16 port, size_t* done) {
    sockaddr_in sa = makeAddr(addr, port);
    ssize_t n;
    do {
        n = ::sendto(fd, data, size, sysFlags(flags) | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return lastError();
    *done = static_cast<size_t>(n);
    return 0;
}

// Uses recvmsg because its msg_flags tell whether a datagram was cut short. With 100 bytes sent
// and `size` 60, `done` is 60 and `cut` is true; the call itself still returns 0.
int sockos_RecvFrom(int fd, void* data, size_t size, int flags, u32* addr, u16* port, size_t* done, bool* cut) {
    sockaddr_in sa;
    // A connected stream fills in no sender, so the address and port then come back as 0 rather
    // than as stack contents.
    memset(&sa, 0, sizeof sa);
    iovec iov{data, size};
    msghdr m;
    memset(&m, 0, sizeof m);
    m.msg_name = &sa;
    m.msg_namelen = sizeof sa;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &m, sysFlags(flags));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return lastError();
    *done = static_cast<size_t>(n);
    *cut = (m.msg_flags & MSG_TRUNC) != 0;
    *addr = sa.sin_addr.s_addr;
    *port = sa.sin_port;
    return 0;
}

// 0 stops receiving and 1 stops sending; any other value stops both.
int sockos_Shutdown(int fd, int how) {
    int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(fd, h) != 0) return lastError();
    return 0;
}

int sockos_SetOption(int fd, SockosOption option, int value) {
    int level, name;
    // An option unknown to optionOf is refused before the system is asked, so errno is not
    // consulted.
    if (!optionOf(option, &level, &name)) return kENOPROTOOPT;
    if (setsockopt(fd, level, name, &value, sizeof value) != 0) return lastError();
    return 0;
}

// Gives the kernel's own figure: Linux keeps twice the buffer size asked for, and nothing here
// halves it.
int sockos_GetOption(int fd, SockosOption option, int* value) {
    int level, name;
    if (!optionOf(option, &level, &name)) return kENOPROTOOPT;
    socklen_t len = sizeof *value;
    if (getsockopt(fd, level, name, value, &len) != 0) return lastError();
    return 0;
}

// With `on` set and 0 seconds, closing a TCP socket drops unsent data and resets the connection.
int sockos_SetLinger(int fd, bool on, int seconds) {
    struct linger l;
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return lastError();
    return 0;
}

int sockos_GetLinger(int fd, bool* on, int* seconds) {
    struct linger l;
    socklen_t len = sizeof l;
    if (getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return lastError();
    *on = l.l_onoff != 0;
    *seconds = l.l_linger;
    return 0;
}

// There are two results: the return value says whether the question could be asked, `error` what
// was pending on the socket. Reading SO_ERROR also clears it, so a second call gives 0 unless
// something new has failed.
int sockos_TakeError(int fd, int* error) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return lastError();
    *error = sockos_MapErrno(err);
    return 0;
}

int sockos_Type(int fd, int* type) {
    int t = 0;
    socklen_t len = sizeof t;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &t, &len) != 0) return lastError();
    *type = t == SOCK_STREAM ? 1 : 2;
    return 0;
}

// A socket that is not bound yet succeeds with address 0 and port 0.
int sockos_LocalName(int fd, u32* addr, u16* port) {
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return lastError();
    *addr = sa.sin_addr.s_addr;
    *port = sa.sin_port;
    return 0;
}

// Fails with kENOTCONN while the socket has no peer.
int sockos_PeerName(int fd, u32* addr, u16* port) {
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return lastError();
    *addr = sa.sin_addr.s_addr;
    *port = sa.sin_port;
    return 0;
}

// For TCP this is the count of unread bytes; for UDP, Linux gives the size of the next datagram
// only.
int sockos_BytesWaiting(int fd, u32* bytes) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return lastError();
    *bytes = n < 0 ? 0 : static_cast<u32>(n);
    return 0;
}

// Waits up to `ms` milliseconds; 0 looks once and a negative value waits without limit. A timeout
// is no error: the call returns 0 with `ready` 0.
int sockos_Poll(int fd, unsigned conditions, int ms, unsigned* ready) {
    pollfd p{fd, 0, 0};
    if (conditions & SOCKOS_IN) p.events |= POLLIN;
    if (conditions & SOCKOS_OUT) p.events |= POLLOUT;
    int n;
    do {
        n = poll(&p, 1, ms);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return lastError();
    unsigned r = 0;
    if (p.revents & POLLIN) r |= SOCKOS_IN;
    if (p.revents & POLLOUT) r |= SOCKOS_OUT;
    // poll reports errors and hang-ups unasked, so they can appear even when `conditions` is 0.
    // POLLNVAL, a descriptor that is not open, counts as an error too.
    if (p.revents & (POLLERR | POLLNVAL)) r |= SOCKOS_ERR;
    if (p.revents & POLLHUP) r |= SOCKOS_HUP;
    *ready = r;
    return 0;
}

bool sockos_ParseDotted(const char* text, u32* addr) {
    in_addr a;
    if (!text || inet_aton(text, &a) == 0) return false;
    *addr = a.s_addr;
    return true;
}

// Collects the distinct IPv4 addresses of a name, in the resolver's order. Addresses beyond `max`
// are dropped silently, and `count` is not written when the lookup itself fails.
int sockos_Resolve(const char* name, u32* addrs, int max, int* count, char* canonical, size_t canonicalSize) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    int e = getaddrinfo(name, nullptr, &hints, &list);
    if (e != 0) return addrInfoError(e);
    int n = 0;
    if (canonicalSize) canonical[0] = 0;
    for (addrinfo* a = list; a; a = a->ai_next) {
        // The first name found is kept. Since strncpy writes no terminator when it fills its
        // limit, the last byte is set by hand.
        if (a->ai_canonname && canonicalSize && !canonical[0]) {
            strncpy(canonical, a->ai_canonname, canonicalSize - 1);
            canonical[canonicalSize - 1] = 0;
        }
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        u32 v = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        // Compares with the addresses already taken; the list is bounded by `max`, so a plain scan
        // will do.
        for (int i = 0; i < n; ++i) seen = seen || addrs[i] == v;
        if (!seen && n < max) addrs[n++] = v;
    }
    freeaddrinfo(list);
    *count = n;
    return n ? 0 : kNO_DATA;
}

// The port plays no part here, as no service name is asked for.
int sockos_ReverseLookup(u32 addr, char* name, size_t size) {
    sockaddr_in sa = makeAddr(addr, 0);
    // Without NI_NAMEREQD an address that has no name would succeed with its dotted text.
    int e = getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name, static_cast<socklen_t>(size), nullptr, 0,
                        NI_NAMEREQD);
    return e == 0 ? 0 : addrInfoError(e);
}

int sockos_HostName(char* name, size_t size) {
    // A buffer that is too short is WSAEFAULT in Winsock, so ENAMETOOLONG does not go through the
    // usual mapping here.
    if (::gethostname(name, size) != 0) return errno == ENAMETOOLONG ? kEFAULT : lastError();
    return 0;
}
