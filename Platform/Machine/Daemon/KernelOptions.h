// What the daemon's kernel is told about the machine it runs in, and where
// the daemon finds the streaming driver's module.
#pragma once

#include <string>
#include <utility>

#include <kernel/Host.h>
#include <machine/MachineConfig.h>

namespace machine {

// The WDM version a Windows of this version reports (IoIsWdmVersionAvailable):
// 2000 1.10, XP 1.20, Server 2003 1.30, Vista and later 6.<minor> (6.3 from
// Windows 10 on).
std::pair<UCHAR, UCHAR> WdmVersionFor(uint32_t osMajor, uint32_t osMinor);

// Real time unless machine.json asks for a stepped kernel; the WDM version
// from its OS version.
Kernel::HostOptions KernelOptionsFor(const MachineConfig &config);

// The driver module loaded when the first Tavra is plugged:
// TAVRA_DRIVER_MODULE when set (tests name their own driver), otherwise
// StreamingDriver.so beside the daemon's executable; empty when neither
// exists.
std::string DriverModulePath();

}  // namespace machine
