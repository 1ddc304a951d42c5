// Stand-ins for the object kinds not built yet (see ghwkinds.h). No object of these kinds
// can exist, so every list is empty: nothing to destroy, release or restore, no handle
// live, and a creation makes no object (0, as a failed creation does).
#include "ghw/ghwkinds.h"

// --- images ---

void GImage_DestroyAll() {}
