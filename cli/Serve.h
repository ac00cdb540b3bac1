#pragma once

// The command line asks for the service: --serve anywhere in it.
bool WantsServe(int argc, char** argv);

// Serves the machine tool of --settings FILE until SIGTERM or SIGINT: exit
// status 0 then, 2 when the command line or the settings cannot run.
int RunServe(int argc, char** argv);
