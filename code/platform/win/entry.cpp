// The process entry: keeps the command line for GetCommandLineA, hands the arguments
// to the program's WinMain as one string, and closes the platform layer when it returns.
#include "platform/win/entry.h"

#include <string>

#include "platform/win/app.h"

int pl_RunWinMain(int argc, char** argv, PlWinMain winMain) {
    pl_SetCommandLine(argc, argv);
    std::string cmd;
    for (int i = 1; i < argc; i++) {
        if (i > 1) cmd += ' ';
        std::string a = argv[i];
        if (a.find(' ') != std::string::npos) a = "\"" + a + "\"";
        cmd += a;
    }
    int rc = winMain(nullptr, nullptr, cmd.data(), 1);
    pl_Shutdown();
    return rc;
}
