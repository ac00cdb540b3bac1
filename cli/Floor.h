#pragma once

// The command line asks for the floor page: --floor anywhere in it.
bool WantsFloor(int argc, char** argv);

// Serves the floor page and its JSON over HTTP, read from the journal, until
// SIGTERM or SIGINT: exit status 0 then, 1 when the address cannot be
// listened on, 2 when the command line is wrong.
int RunFloor(int argc, char** argv);
