// The threads this process started with CreateThread, by handle.
#pragma once

#include <string>

#include <winnt.h>

#include <machine/Arena.h>

namespace win32 {

inline const HANDLE kCurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
inline const HANDLE kCurrentThreadHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

void ForgetThreadHandle(HANDLE thread);

// The calling thread's multimedia task asks for this real-time level
// (realtime::kOrdinary: none); its host scheduling follows.
void SetCurrentThreadTaskLevel(int level, const std::string &request);

// The calling thread's own thread object, or nullptr for a thread that
// CreateThread did not start.
machine::DispatcherSlot *CurrentThreadSlot();

// Tells the daemon the process's exit code before the process ends.
void ReportExitCode(UINT exitCode);

// Process exit: with no thread able to start or end meanwhile, stop runs
// (it stops the other host threads), then every thread that CreateThread
// started and that still runs is marked ended with exitCode, so that a
// module's detach that waits for its threads returns, as on Windows.
void EndOtherThreads(DWORD exitCode, void (*stop)());

}  // namespace win32
