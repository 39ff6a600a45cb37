// The UDP side of the diagnostics: one socket and one target address for the
// process, fixed by the first datagram.
#pragma once

#include <string>

namespace VN {

// Sends text (when not empty) to host:port; the first use resolves the
// address (the host, else this computer's name, else 127.0.0.1), opens the
// socket and announces the launch in three datagrams.
void SendUdpLog(const std::string &host, int port, const std::string &text);

}  // namespace VN
