// Host-name lookups under a test's control: while installed, every lookup of the sockets
// layer (gethostbyname, WSAAsyncGetHostByName) asks this resolver instead of the system's.
// Names added answer with their address, other names are not found; while held, lookups
// wait until released.
#pragma once
#include "platform/types.h"

void pl_TestResolverInstall();
// Restores the system's resolver and forgets the names; releases a hold.
void pl_TestResolverRemove();
// addr in network order.
void pl_TestResolverAdd(const char* name, u32 addr);
void pl_TestResolverHold(bool hold);
// Lookups that have reached the resolver since it was installed.
int pl_TestResolverCalls();
// Lookup threads still running, cancelled ones included.
int pl_TestLookupThreads();
