// The update wizard's process entry.
#include <string>

#include "platform/dialog/dialog.h"
#include "update/resources.h"
#include "update/wizard.h"

// Joins the arguments with single blanks into one line, registers the built-in resources and runs
// the wizard, whose result becomes the exit code. Quotes around arguments are lost in the joining.
int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (!line.empty()) line += ' ';
        line += argv[i];
    }
    pl_SetResources(wiz_Resources, wiz_ResourceCount);
    return wiz_Run(line.c_str());
}

extern "C" {
// The toolkit's libraries keep allocations to the end of the process.
const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by name and skips leaks matching these patterns.
    return "leak:libgtk-3\n"
           "leak:libgdk-3\n"
           "leak:libglib-2.0\n"
           "leak:libgobject-2.0\n"
           "leak:libgio-2.0\n"
           "leak:libpango\n"
           "leak:libcairo\n"
           "leak:libfontconfig\n"
           "leak:libharfbuzz\n"
           "leak:libgdk_pixbuf\n"
           "leak:libX11\n"
           "leak:libatk\n"
           "leak:libdbus\n";
}
}
