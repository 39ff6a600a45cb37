// A client of the library connected to the one device it finds, as the
// service tests need it: connected, the device read attached, and the
// journal emptied so that later waits see only what follows.
#pragma once

#include <string>

#include "Binding/ZADI_Parmlink.h"
#include "CallbackJournal.h"

// Empty on success, else which step failed.
std::string ConnectToTheOnlyDevice(ZADI_Parmlink &link, CallbackJournal &callbacks);
