// The game's side of the program frame: the command-line parser that WinMain calls
// before the window exists, and the game main that it calls once the window and the
// timer run.
#pragma once

// 1 to go on, 0 to end the program.
int main_ParseCommandLine();
void main_GameMain(const char* cmdLine);
