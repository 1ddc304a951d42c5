// The descriptor watcher that WSAAsyncSelect needs: the program's message loop watches the
// sockets' descriptors and tells the sockets layer when one is ready, on the loop's own
// thread, so that the notification messages are posted from there.
#pragma once
#include "platform/sockets/winsock.h"

// Conditions of a descriptor.
#define PL_WATCH_IN 0x1u
#define PL_WATCH_OUT 0x2u
#define PL_WATCH_ERR 0x4u
#define PL_WATCH_HUP 0x8u

struct PlSocketWatcher {
    // Watches descriptor `fd` of socket `s` for the conditions (errors and hang-ups are
    // always reported); 0 stops watching it. Replaces the socket's earlier conditions.
    void (*watch)(SOCKET s, int fd, unsigned conditions);
};

// Sets the watcher (null: none; WSAAsyncSelect then fails with WSAENETDOWN).
void pl_SetSocketWatcher(const PlSocketWatcher* watcher);
// The watcher's report: socket `s` has the conditions.
void pl_SocketReady(SOCKET s, unsigned conditions);

// Watches on GLib's default main context, which the GLib message layer (platform/wmsg)
// runs inside GetMessage and PeekMessage. Links platform_sockets_glib.
void pl_WatchSocketsOnGLib();
