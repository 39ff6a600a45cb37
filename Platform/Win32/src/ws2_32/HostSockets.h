// The host's UDP socket calls in plain types, for the Windows Sockets layer
// (whose structures share the host's names and cannot meet them in one file).
#pragma once

#include <cstddef>
#include <cstdint>

namespace win32 {

int HostUdpSocket();
int HostClose(int fd);
// Address and port in network byte order; the bytes sent or -1.
long HostSendTo(int fd, const void *data, size_t bytes, int flags, uint32_t address, uint16_t port);
bool HostLookupIPv4(const char *name, uint32_t *address);
bool HostName(char *name, size_t length);

}  // namespace win32
