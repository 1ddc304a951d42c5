// The process entry: rebuilds the command line as one string and hands over to WinMain.
#include <string>

#include "platform/types.h"

int WinMain(HINSTANCE instance, HINSTANCE prev, char* cmdLine, int showCmd);

int main(int argc, char** argv) {
    std::string cmd;
    for (int i = 1; i < argc; i++) {
        if (i > 1) cmd += ' ';
        std::string a = argv[i];
        if (a.find(' ') != std::string::npos) a = "\"" + a + "\"";
        cmd += a;
    }
    return WinMain(nullptr, nullptr, cmd.data(), 1);
}
