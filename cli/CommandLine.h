#pragma once

#include <QString>

// True when the arguments ask for the command line rather than the window:
// anything but no argument or "--settings FILE" alone. A FILE that cannot be
// a settings file goes to the command line, which says why.
bool WantsCommandLine(int argc, char** argv);

// The file "--settings FILE" or "--settings=FILE" names, as an absolute path;
// empty when there is none.
QString SettingsOption(int argc, char** argv);

// True when the window has somewhere to appear: an X or Wayland display, or a
// Qt platform named in QT_QPA_PLATFORM (offscreen, vnc, ...).
bool HasDisplay();

// Says in one line that the window has no display and which options work
// without one; the exit status, 2.
int SayNoDisplay();

// Runs a send or a reception from the command line, with no window and no
// display: the exit status is 0 when it was done, 1 when the transfer or the
// port failed, 2 when the command line itself is wrong.
int RunCommandLine(int argc, char** argv);
