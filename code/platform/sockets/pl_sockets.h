// The sockets layer's own seams between its files, and for the platform's testing library.
#pragma once
#include <cstddef>

#include "platform/types.h"

// True between a WSAStartup and its last WSACleanup; otherwise false with the thread's
// error set to WSANOTINITIALISED.
bool sock_Started();

// Stands in for the system's name resolver (same contract as sockos_Resolve); null
// restores it.
typedef int (*PlResolveFn)(const char* name, u32* addrs, int max, int* count, char* canonical, size_t canonicalSize);
void pl_SetResolver(PlResolveFn resolve);
// The lookup threads of WSAAsyncGetHostByName still running, cancelled ones included.
int pl_LookupThreadsRunning();
