#pragma once

// True when the arguments ask for the command line rather than the window.
bool WantsCommandLine(int argc, char** argv);

// Runs a send or a reception from the command line, with no window and no
// display: the exit status is 0 when it was done, 1 when the transfer or the
// port failed, 2 when the command line itself is wrong.
int RunCommandLine(int argc, char** argv);
