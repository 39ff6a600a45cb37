// COM base services.
#pragma once

#include <combaseapi.h>
