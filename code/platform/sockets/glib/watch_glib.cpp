// Socket descriptors watched on GLib's default main context: one source a socket, whose
// conditions change as the sockets layer arms and disarms its events, dispatched by the
// loop that runs the context (GetMessage and PeekMessage of the GLib message layer).
#include <glib.h>

#include <mutex>
#include <unordered_map>

#include "platform/sockets/watch.h"

namespace {

struct WatchSource {
    GSource base;
    SOCKET socket;
    gpointer tag;
};

gboolean watchDispatch(GSource* source, GSourceFunc, gpointer) {
    WatchSource* w = reinterpret_cast<WatchSource*>(source);
    GIOCondition c = g_source_query_unix_fd(source, w->tag);
    unsigned r = 0;
    if (c & G_IO_IN) r |= PL_WATCH_IN;
    if (c & G_IO_OUT) r |= PL_WATCH_OUT;
    if (c & (G_IO_ERR | G_IO_NVAL)) r |= PL_WATCH_ERR;
    if (c & G_IO_HUP) r |= PL_WATCH_HUP;
    if (r) pl_SocketReady(w->socket, r);
    return G_SOURCE_CONTINUE;
}

// No prepare or check: the source is ready whenever its descriptor has conditions.
GSourceFuncs g_watchFuncs = {nullptr, nullptr, watchDispatch, nullptr, nullptr, nullptr};

std::mutex g_lock;
std::unordered_map<SOCKET, WatchSource*> g_sources;

GIOCondition conditionsOf(unsigned c) {
    int g = 0;
    if (c & PL_WATCH_IN) g |= G_IO_IN;
    if (c & PL_WATCH_OUT) g |= G_IO_OUT;
    return static_cast<GIOCondition>(g | G_IO_ERR | G_IO_HUP);
}

void watch(SOCKET s, int fd, unsigned conditions) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_sources.find(s);
    if (!conditions) {
        if (it == g_sources.end()) return;
        g_source_destroy(&it->second->base);
        g_source_unref(&it->second->base);
        g_sources.erase(it);
        return;
    }
    if (it != g_sources.end()) {
        g_source_modify_unix_fd(&it->second->base, it->second->tag, conditionsOf(conditions));
        return;
    }
    WatchSource* w = reinterpret_cast<WatchSource*>(g_source_new(&g_watchFuncs, sizeof(WatchSource)));
    w->socket = s;
    w->tag = g_source_add_unix_fd(&w->base, fd, conditionsOf(conditions));
    g_source_set_priority(&w->base, G_PRIORITY_DEFAULT);
    g_source_set_name(&w->base, "socket");
    g_source_attach(&w->base, nullptr);
    g_sources.emplace(s, w);
}

const PlSocketWatcher g_watcher = {watch};

}  // namespace

void pl_WatchSocketsOnGLib() { pl_SetSocketWatcher(&g_watcher); }
