// The part of the installer's programming interface the package uses:
// MsiVerifyPackageW, which answers whether the installer takes a database
// without installing anything, so that a bootstrapper can refuse a database
// before it changes the machine. In the machine it reads the installation
// description as the installer stand-in does (installer/InstallDescription.h).
#pragma once

#include <windows.h>

// Another installation is in progress: the installer's answer while one
// runs, and the package's bootstrapper's while another of it runs.
#ifndef ERROR_INSTALL_ALREADY_RUNNING
#define ERROR_INSTALL_ALREADY_RUNNING 1618L
#endif

// ERROR_SUCCESS, ERROR_INSTALL_PACKAGE_OPEN_FAILED (the file cannot be read)
// or ERROR_INSTALL_PACKAGE_INVALID (the installer would refuse it whole).
extern "C" UINT WINAPI MsiVerifyPackageW(LPCWSTR packagePath);
