// The error-log lines of the world's definition readers: "%s(%i): %s" with the file
// name, the line number and a first text, then " at %s", " with param %s" and ": %s"
// for a second text, a parameter and the message, each only when given.
#pragma once
#include "platform/types.h"

void defmsg_Report(const char* file, i32 line, const char* first, const char* at = nullptr,
                   const char* param = nullptr, const char* message = nullptr);
