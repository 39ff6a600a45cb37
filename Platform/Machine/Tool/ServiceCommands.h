// emhost's services and event log: "services" lists the services,
// "events" prints the event log, "service create|start|stop|query|control"
// works on one service by name; "debug" prints a process's debugger output;
// "trust list|add|install" shows and fills the trust store.
#pragma once

#include <string>

#include <machine/Machine.h>

// The exit code (0 done, 1 refused), or -1 for arguments that do not fit.
int ServiceCommand(machine::Machine &machine, const std::string &command, int next, int argc, char **argv);
