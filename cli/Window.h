#pragma once

// Opens the window: loads its module (tarvelon-window.so) and runs it until the window closes. A
// clear message and a failure when the module cannot be found or loaded.
int RunWindow(int argc, char** argv);
