// The system's side of the sockets layer: POSIX calls on descriptors, with neither the
// system's socket headers nor Winsock's names in view, so both sides compile apart (their
// structures and constants share names). Every call returns 0 or a Winsock error code,
// the system's errno already mapped; addresses are IPv4 in network order, ports in
// network order.
#pragma once
#include <cstddef>

#include "platform/types.h"

enum SockosOption {
    SOCKOS_REUSEADDR,
    SOCKOS_KEEPALIVE,
    SOCKOS_BROADCAST,
    SOCKOS_DONTROUTE,
    SOCKOS_OOBINLINE,
    SOCKOS_SNDBUF,
    SOCKOS_RCVBUF,
    SOCKOS_NODELAY,
    SOCKOS_ACCEPTCONN,
};

// Send and receive flags.
constexpr int SOCKOS_MSG_OOB = 1;
constexpr int SOCKOS_MSG_PEEK = 2;
constexpr int SOCKOS_MSG_DONTROUTE = 4;

// Conditions of a descriptor, as a watcher reports them.
constexpr unsigned SOCKOS_IN = 1;
constexpr unsigned SOCKOS_OUT = 2;
constexpr unsigned SOCKOS_ERR = 4;
constexpr unsigned SOCKOS_HUP = 8;

// The Winsock code for an errno value.
int sockos_MapErrno(int error);

// stream: TCP, else UDP. The descriptor closes on exec.
int sockos_Socket(bool stream, int* fd);
int sockos_Close(int fd);
int sockos_SetNonBlocking(int fd, bool on);
int sockos_Bind(int fd, u32 addr, u16 port);
int sockos_Listen(int fd, int backlog);
// The accepted descriptor is blocking and closes on exec.
int sockos_Accept(int fd, int* accepted, u32* addr, u16* port);
// In progress on a non-blocking descriptor gives WSAEWOULDBLOCK.
int sockos_Connect(int fd, u32 addr, u16 port);
// Bytes moved in *done. A send never raises SIGPIPE.
int sockos_Send(int fd, const void* data, size_t size, int flags, size_t* done);
int sockos_Recv(int fd, void* data, size_t size, int flags, size_t* done);
int sockos_SendTo(int fd, const void* data, size_t size, int flags, u32 addr, u16 port, size_t* done);
// A datagram larger than size sets *cut (size bytes kept, the rest gone).
int sockos_RecvFrom(int fd, void* data, size_t size, int flags, u32* addr, u16* port, size_t* done, bool* cut);
// how: 0 receive, 1 send, 2 both.
int sockos_Shutdown(int fd, int how);
int sockos_SetOption(int fd, SockosOption option, int value);
int sockos_GetOption(int fd, SockosOption option, int* value);
// Linger on close: on, seconds.
int sockos_SetLinger(int fd, bool on, int seconds);
int sockos_GetLinger(int fd, bool* on, int* seconds);
// The socket's pending error (0 when none), cleared by reading it.
int sockos_TakeError(int fd, int* error);
// SOCK_STREAM or SOCK_DGRAM as 1 or 2.
int sockos_Type(int fd, int* type);
int sockos_LocalName(int fd, u32* addr, u16* port);
int sockos_PeerName(int fd, u32* addr, u16* port);
int sockos_BytesWaiting(int fd, u32* bytes);
// Waits up to `ms` (-1: without limit) for the conditions; *ready gets those that hold.
int sockos_Poll(int fd, unsigned conditions, int ms, unsigned* ready);

// Dotted text in the forms inet_aton takes; false when it is none.
bool sockos_ParseDotted(const char* text, u32* addr);
// A name's IPv4 addresses (at most `max`) and its canonical name: 0, WSAHOST_NOT_FOUND,
// WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA.
int sockos_Resolve(const char* name, u32* addrs, int max, int* count, char* canonical, size_t canonicalSize);
// The name of an address.
int sockos_ReverseLookup(u32 addr, char* name, size_t size);
int sockos_HostName(char* name, size_t size);
