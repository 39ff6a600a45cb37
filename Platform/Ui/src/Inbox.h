// The process's window inbox: the memory the daemon writes what other
// processes ask of this process's windows into (machine/WindowMessages.h),
// and the thread that reads it. A record becomes a sent message (or work)
// in the queue of the window's thread, whose answer goes back to the daemon
// from this thread too, so no window thread ever waits on the daemon.
#pragma once

namespace ui {

// Maps the inbox and starts its thread once per machine the process links
// to; false without a machine or when the daemon refused.
bool EnsureInbox();

}  // namespace ui
