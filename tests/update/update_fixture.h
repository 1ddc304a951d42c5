// The update wizard's tests: a working folder for one run, a drive folder standing for
// the update server, and runs of the wizard program with scripted dialogs.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/testutil.h"

struct WizardRun {
    int exitCode = -1;
    std::string transcript;  // the dialogs' transcript
    std::string output;      // what the program wrote to stderr
};

struct UpdateFolders {
    TempDir work;    // the wizard's working folder (the game's folder)
    TempDir server;  // drive U
    std::string serverDir() const { return server.path + "/srv"; }

    UpdateFolders();
    // "UPDATE.WIZ" naming drive U's folder srv, with more [HEADER] lines after it.
    void writeConfig(const std::string& extraHeader = "");
    // "UPDATE.WIZ" naming an FTP server and its folder srv.
    void writeFtpConfig(const std::string& url, const std::string& extraHeader = "");
    // The wizard program that run() starts.
    std::string program = GUNSHIP_UPDATE;
    // A file on the server, SZDD-compressed by the content tool when asked; returns the
    // size the server holds.
    size_t serve(const std::string& name, const std::string& bytes, bool compress);
    // The server's command file (GUNSHIP.CMD); lines end CR LF.
    void writeCommandFile(const std::string& text);
    // A state file with DAT.
    void writeState(unsigned long dat);
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The modification time of a working-folder file (Unix seconds), -1 without the file.
    long mtime(const std::string& name) const;
    // DAT of the state file, or -1.
    long stateDat(const std::string& name = "update.inf") const;
    // Runs the wizard headless in the working folder with the script (one step a line)
    // and the command line; extra environment entries are added.
    WizardRun run(const std::vector<std::string>& args, const std::string& script,
                  const std::vector<std::string>& env = {}, int timeoutSeconds = 180);
};

// The steps of a first run that accepts, goes on from the welcome page and finishes.
extern const char* const kAcceptAll;
