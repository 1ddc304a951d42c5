// Program frame.
#include "platform/types.h"

int WinMain(HINSTANCE, HINSTANCE, char*, int) { return 0; }
