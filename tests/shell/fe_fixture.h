// The front end's tests: the menu tests' window, graphics layer and injected input, with
// a small "ravero.mnu" of the front end's own screens and actions, the front end's state
// cleared, fresh settings and profiles, and helpers that click buttons by name and step
// the modes.
#pragma once
#include <string>
#include <vector>

#include "mnu_fixture.h"
#include "shell/mode.h"

// Strings of the fixture menus ("mnutext.bin").
extern const char kFeStrings[];

class FrontEnd : public MnuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the source as "ravero.mnu" (with the fixture's head: windows, font, images,
    // strings).
    void menu(const std::string& lines);
    // Clicks a button of an open window at its middle (its hit rectangle after a draw).
    void clickButton(const char* name);
    // The screen at the top of the mode stack.
    std::string screen() const;
    // Runs a mode's start and then its frame until it is done (at most `frames` frames):
    // true when it was done.
    bool runMode(ModeRecord* mode, int frames = 50);
    // A string table source compiled into `out`.
    void strtab(const std::string& source, const std::string& out);
    // A mission file from its source.
    void bms(const std::string& source, const std::string& out);
};

// The names among the calls the hook recorder holds that are in `expected`, in the
// order they were made.
std::vector<std::string> recordedOf(const std::vector<std::string>& expected);
