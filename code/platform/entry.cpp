// The process entry: keeps the command line for GetCommandLineA, hands the arguments
// to WinMain as one string, and closes the platform layer when WinMain returns.
#include <string>

#include "platform/app.h"
#include "platform/types.h"

int WinMain(HINSTANCE instance, HINSTANCE prev, char* cmdLine, int showCmd);

int main(int argc, char** argv) {
    pl_SetCommandLine(argc, argv);
    std::string cmd;
    for (int i = 1; i < argc; i++) {
        if (i > 1) cmd += ' ';
        std::string a = argv[i];
        if (a.find(' ') != std::string::npos) a = "\"" + a + "\"";
        cmd += a;
    }
    int rc = WinMain(nullptr, nullptr, cmd.data(), 1);
    pl_Shutdown();
    return rc;
}
