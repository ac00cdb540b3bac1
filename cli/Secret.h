#pragma once

// Every user of the computer reads a process's arguments (ps, /proc). A
// password given in --journal-url is overwritten in the process's own
// arguments once they are parsed, so it shows there only for the moment the
// program takes to start. Call it after the last parse of the arguments:
// QCoreApplication::arguments() reads the same memory.
void HideJournalPassword(int argc, char** argv);
