// Sends one Plug and Play or power request to the top of a device stack and
// waits for it, as the PnP and power managers do: the IRP starts as
// STATUS_NOT_SUPPORTED (what no driver handled), `fill` sets the parameters
// of its first stack location, and `*information` receives what the drivers
// answered there. PASSIVE_LEVEL only.
#pragma once

#include <functional>

#include <wdm.h>

namespace Kernel {

NTSTATUS SendPnpRequest(PDEVICE_OBJECT device, UCHAR major, UCHAR minor,
                        const std::function<void(IO_STACK_LOCATION &)> &fill = {},
                        ULONG_PTR *information = nullptr);

}  // namespace Kernel
