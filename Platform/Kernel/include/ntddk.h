// The driver-development declarations beyond wdm.h that the driver uses; the
// runtime keeps them all in wdm.h, so this header only forwards.
#pragma once

#include <wdm.h>
