// Stand-ins for the object kinds not built yet (see ghwkinds.h). No object of these kinds
// can exist, so every list is empty: nothing to destroy, release or restore, no handle
// live, and a creation makes no object (0, as a failed creation does).
#include "ghw/ghwkinds.h"

// --- images, fonts, render targets, cube maps ---

void GImage_DestroyAll() {}
void GFont_ResetHookLost() {}
void GFont_ResetHookRestored() {}
void GTarget_ReleaseAll() {}
void GTarget_RestoreAll() {}
void GEnvCube_ReleaseAll() {}
void GEnvCube_RestoreAll() {}
