// Windows Sockets 1.1 in its own shape, over POSIX sockets: IPv4 TCP and UDP, blocking
// and non-blocking calls, select, the host database, and notifications posted to a window
// (WSAAsyncSelect, WSAAsyncGetHostByName).
//
// What the game sees is Winsock's: SOCKET handles (never reused within a run, so a late
// notification for a closed socket names no other), error codes from WSAGetLastError in
// Winsock's numbering (the system's errno mapped; one kept per thread), the Winsock
// structure layouts, and addresses and ports in network byte order where Winsock has them.
//
// Notifications: WSAAsyncSelect needs a descriptor watcher (platform/sockets/watch.h)
// that the program's message loop serves; without one it fails with WSAENETDOWN. The
// events follow Winsock's re-enabling rules: FD_READ is posted once until recv is called,
// FD_ACCEPT until accept, FD_WRITE after a send that would block; FD_CONNECT and FD_CLOSE
// once. FD_CLOSE is posted once the data before the peer's close have been read (recv is
// still worth a try on FD_CLOSE, as on Windows).
//
// What differs from Windows: SO_REUSEADDR has the POSIX meaning (a port in TIME_WAIT may
// be bound again; a port in use may not); only IPv4. The C library's headers, which the
// C++ library pulls in, already hold select, fd_set, timeval, u_short, u_int and u_long,
// so this layer declares none of them: FIONREAD tells whether a socket has data, and
// u_long is the C library's unsigned long.
#pragma once
#include "platform/types.h"
#include "platform/win/window.h"

typedef uintptr_t SOCKET;

#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#define INADDR_ANY 0x00000000u
#define INADDR_LOOPBACK 0x7F000001u
#define INADDR_BROADCAST 0xFFFFFFFFu
#define INADDR_NONE 0xFFFFFFFFu

// Socket options.
#define SOL_SOCKET 0xFFFF
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_DONTLINGER (~SO_LINGER)
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define TCP_NODELAY 0x0001

// ioctlsocket commands.
#define FIONREAD 0x4004667Fu
#define FIONBIO 0x8004667Eu

// send / recv flags.
#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4

// shutdown.
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

// WSAAsyncSelect events; the notification's lParam holds the event in its low word and
// the error (0 or a WSA code) in its high word.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define WSAMAKESELECTREPLY(event, error) MAKELONG(event, error)
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)
// WSAAsyncGetHostByName: lParam holds the buffer length needed in its low word and the
// error in its high word.
#define WSAMAKEASYNCREPLY(buflen, error) MAKELONG(buflen, error)
#define WSAGETASYNCBUFLEN(lParam) LOWORD(lParam)
#define WSAGETASYNCERROR(lParam) HIWORD(lParam)
#define MAXGETHOSTSTRUCT 1024

// Error codes.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAENOTEMPTY 10066
#define WSAEPROCLIM 10067
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAEDISCON 10101
#define WSASYSCALLFAILURE 10107
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

struct in_addr {
    u32 s_addr;  // network byte order
};

struct sockaddr {
    u16 sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    i16 sin_family;
    u16 sin_port;  // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};

struct hostent {
    char* h_name;
    char** h_aliases;
    i16 h_addrtype;
    i16 h_length;
    char** h_addr_list;  // h_length-byte addresses, network order, null-terminated list
};
#define h_addr h_addr_list[0]

struct linger {
    u16 l_onoff;
    u16 l_linger;  // seconds
};

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    u16 iMaxSockets;
    u16 iMaxUdpDg;
    char* lpVendorInfo;
};
#define MAKEWORD(lo, hi) static_cast<WORD>((static_cast<BYTE>(lo)) | (static_cast<WORD>(static_cast<BYTE>(hi)) << 8))

// Versions 1.1 up to 2.2 are granted (the highest the caller asked for and this layer
// has); below 1.1 WSAVERNOTSUPPORTED. Calls are counted: each WSAStartup needs its
// WSACleanup, and the last one closes every socket still open.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
// A non-blocking connect gives SOCKET_ERROR with WSAEWOULDBLOCK; FD_CONNECT (or select's
// writable set, or its error set on failure) tells the outcome.
int connect(SOCKET s, const sockaddr* name, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
// A datagram larger than len fills buf and gives SOCKET_ERROR with WSAEMSGSIZE; the rest
// of it is gone, as on Windows.
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int shutdown(SOCKET s, int how);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
// SO_SNDBUF and SO_RCVBUF report the size that was asked for (Linux keeps twice that).
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);
// FIONBIO switches blocking mode (WSAEINVAL while WSAAsyncSelect events are set);
// FIONREAD gives the bytes waiting.
int ioctlsocket(SOCKET s, long cmd, unsigned long* argp);

// Asks for `msg` to be posted to `wnd` (wParam the socket, lParam WSAMAKESELECTREPLY) on
// the events; the socket becomes non-blocking. Replaces the socket's earlier request;
// events 0 stops the notifications (messages already posted stay in the queue). Sockets
// accepted from a listening socket start with its request. An event whose condition
// holds already is posted at once.
int WSAAsyncSelect(SOCKET s, HWND wnd, UINT msg, long events);

u32 htonl(u32 v);
u16 htons(u16 v);
u32 ntohl(u32 v);
u16 ntohs(u16 v);
// Dotted text ("a.b.c.d", also the shorter and the octal and hexadecimal forms) to an
// address in network order; INADDR_NONE when it is none.
u32 inet_addr(const char* text);
// The dotted text of an address, in a buffer of this thread's that the next call reuses.
char* inet_ntoa(in_addr addr);

// The host database. Results live in a buffer of this thread's that the next call of the
// same kind reuses; null on failure with WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY
// or WSANO_DATA. Names resolve to IPv4 addresses only.
hostent* gethostbyname(const char* name);
hostent* gethostbyaddr(const char* addr, int len, int type);
// The size is an int: the C library's own gethostname (size_t) is visible beside it and
// leaves no Winsock error.
int gethostname(char* name, int namelen);

typedef void* HANDLE_ASYNC;
// Looks the name up on a thread of its own and posts `msg` to `wnd` when it is done:
// wParam the task's handle, lParam WSAMAKEASYNCREPLY(bytes needed or 0, error). On
// success `buf` holds a hostent and the data it points to. Returns the task's handle, or
// null with the error (WSAEINVAL for a missing argument, WSANOTINITIALISED).
HANDLE_ASYNC WSAAsyncGetHostByName(HWND wnd, UINT msg, const char* name, char* buf, int buflen);
// Cancels a lookup that has not posted yet: after this the buffer is never written and no
// message comes. The lookup's thread finishes on its own copy of the name and answer and
// frees them itself. SOCKET_ERROR when the task has finished already (WSAEALREADY, or
// WSAEINVAL once it is forgotten).
int WSACancelAsyncRequest(HANDLE_ASYNC task);
