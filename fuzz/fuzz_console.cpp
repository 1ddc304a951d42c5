// Console lines from outside: each input is typed as one command line. The line queues
// at most one command, whose id is a row's; the queue never grows past its size.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "shell/input.h"
#include "shell/inputcmd.h"

const char fuzz_TargetName[] = "fuzz_console";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    input_RestoreCommandTable();
    input_SortBindings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2000) return 0;
    std::string line(reinterpret_cast<const char*>(data), size);  // cut at a zero byte, as typed text is
    input_CommandCount = 0;
    input_RunConsoleLine(line.c_str());
    fuzz_Check(input_CommandCount <= 1, "one line queued more than one command");
    if (input_CommandCount == 1) {
        i32 id = input_CommandQueue[0].id;
        fuzz_Check(id >= 0 && id < static_cast<i32>(INPUT_COMMAND_ROWS), "a command outside the table");
        bool named = false;
        for (const KeyBinding& b : input_CommandTable)
            if (b.id == id && b.consoleName[0]) named = true;
        fuzz_Check(named, "a command without a console name was queued");
    }
    // Then the queue is full and the line is typed again: nothing is added.
    input_CommandCount = INPUT_QUEUE_COMMANDS;
    input_RunConsoleLine(line.c_str());
    fuzz_Check(input_CommandCount == INPUT_QUEUE_COMMANDS, "a full queue grew");
    input_CommandCount = 0;
    return 0;
}
