#pragma once

// The "--vecinfo" / "--vecrender" child run: answers one question about a vector document
// into the answer file named on the command line and returns 0, or 2 when no answer was
// written. Runs before anything else of start-up: no log, no crash handlers, no application.
int vectorToolMain(int argc, char **argv);
