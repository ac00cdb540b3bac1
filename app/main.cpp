#include "cli/CommandLine.h"
#include "cli/Window.h"

int main(int argc, char** argv) {
    // A transfer from the command line needs no display: no window is made.
    if (WantsCommandLine(argc, argv))
        return RunCommandLine(argc, argv);
    if (!HasDisplay())
        return SayNoDisplay();
    return RunWindow(argc, argv);
}
