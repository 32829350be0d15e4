// The ARM64 host's commands, given the words of its command line (the program's name first).
#pragma once

// run MODULE.8bf: every filter run of the module, its pixels against the formulas.
int runCommand(const char* modulePath);
// about MODULE.8bf: the About box, opened and closed with Enter, then with Esc.
int aboutCommand(const char* modulePath);

int hostMain(int count, char** words);

// What the host is doing, for the report of a crash; set by the commands.
extern const char* hostActivity;
