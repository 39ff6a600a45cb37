// Multimedia system services: the parts this platform provides.
#pragma once

#include <timeapi.h>
