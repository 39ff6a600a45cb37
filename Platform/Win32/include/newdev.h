// The device-installation library (newdev.dll, a system module programs
// load from the system folder and look up by name): binds device nodes to
// the driver an INF selects. The machine binds a node of a Tavra to the
// package's driver by restarting the whole device with it; a reboot is
// never needed.
#pragma once

#include <setupapi.h>

#define INSTALLFLAG_FORCE 0x00000001
#define INSTALLFLAG_READONLY 0x00000002
#define INSTALLFLAG_NONINTERACTIVE 0x00000004

#define DIIDFLAG_SHOWSEARCHUI 0x00000001
#define DIIDFLAG_NOFINISHINSTALLUI 0x00000002
#define DIIDFLAG_INSTALLNULLDRIVER 0x00000004

extern "C" {
// Binds every present node with that hardware id (without case) to the
// service of the INF's model for it; ERROR_NO_SUCH_DEVINST when no present
// node has the id, ERROR_NO_COMPAT_DRIVERS when the INF has no model for
// it. Flags other than INSTALLFLAG_FORCE and INSTALLFLAG_NONINTERACTIVE
// ERROR_CALL_NOT_IMPLEMENTED.
WINBASEAPI BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND parent, LPCWSTR hardwareId, LPCWSTR fullInfPath,
                                                          DWORD installFlags, PBOOL rebootRequired);
// Binds the member to the driver SetupDiCallClassInstaller selected for it
// (`driverInfo`, when given, only has its size checked); none selected
// ERROR_NO_DRIVER_SELECTED. Flags 0 only. The library also exports
// InstallSelectedDriver, which no header declares: the same for the
// list's selected member (SetupDiSetSelectedDevice; none
// ERROR_NO_DEVICE_SELECTED).
WINBASEAPI BOOL WINAPI DiInstallDevice(HWND parent, HDEVINFO list, PSP_DEVINFO_DATA device,
                                       PSP_DRVINFO_DATA_V2_W driverInfo, DWORD flags, PBOOL needReboot);
}
