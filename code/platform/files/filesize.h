// The length of an open file, read and set.
#pragma once
#include "platform/files/files.h"

// Sets the file's length: cut, or extended with zero bytes. 0, or -1.
int _chsize(HFILE file, LONG size);
// The file's length, or -1.
LONG _filelength(HFILE file);
