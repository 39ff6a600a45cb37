// Windows Sockets 2, the part a UDP sender uses. The functions keep their
// Windows names in source; their symbols are distinct (tavra_ws_...), so
// they never stand in for the host's socket functions of the same names.
#pragma once

#include <winnt.h>

// SOCKET is unsigned and pointer-wide, so INVALID_SOCKET is its all-ones maximum rather than an
// int -1; test a new socket against INVALID_SOCKET.
typedef UINT_PTR SOCKET;
typedef unsigned short u_short;

#define INVALID_SOCKET (static_cast<SOCKET>(~0))
#define SOCKET_ERROR (-1)
#define AF_INET 2
#define SOCK_DGRAM 2
#define IPPROTO_UDP 17
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
#define WSAEFAULT 10014L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAHOST_NOT_FOUND 11001L

// The 64-bit layout: the vendor pointer comes before the texts.
typedef struct WSAData {
  // On 64-bit the four shorts fill 8 bytes and the pointer sits at 8, which puts szDescription at
  // 16; then 16 + 257 + 129 = 402 bytes, rounded up to 408 for the pointer's alignment.
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char *lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// The same four bytes can be read as octets or as one ULONG, which the s_addr macro below reaches.
typedef struct in_addr {
  union {
    struct {
      BYTE s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    ULONG S_addr;
  } S_un;
} IN_ADDR;
#define s_addr S_un.S_addr

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

typedef struct sockaddr_in {
  short sin_family;
  u_short sin_port;
  struct in_addr sin_addr;
  char sin_zero[8];
} SOCKADDR_IN;

// The two shorts end at byte 20 and padding brings h_addr_list to 24; h_addr names its first
// entry, and each entry is h_length bytes long.
struct hostent {
  char *h_name;
  char **h_aliases;
  short h_addrtype;
  short h_length;
  char **h_addr_list;
};
#define h_addr h_addr_list[0]

static_assert(sizeof(WSADATA) == 408 && offsetof(WSADATA, szDescription) == 16);
static_assert(sizeof(sockaddr_in) == 16 && sizeof(hostent) == 32 && offsetof(hostent, h_addr_list) == 24);

#define WSAAPI

extern "C" {
WINBASEAPI int WSAAPI WSAStartup(WORD versionRequested, LPWSADATA data);
WINBASEAPI int WSAAPI WSACleanup();
WINBASEAPI int WSAAPI WSAGetLastError();
WINBASEAPI int WSAAPI closesocket(SOCKET s);
#ifndef TAVRA_WINSOCK_IMPLEMENTATION
// The asm label binds each declaration to a tavra_ws_ symbol, so callers reach the platform's
// versions while the host's functions of the same names stay untouched; defining
// TAVRA_WINSOCK_IMPLEMENTATION leaves these declarations out.
WINBASEAPI SOCKET WSAAPI socket(int af, int type, int protocol) __asm__("tavra_ws_socket");
WINBASEAPI int WSAAPI sendto(SOCKET s, const char *buffer, int length, int flags, const struct sockaddr *to,
                             int toLength) __asm__("tavra_ws_sendto");
WINBASEAPI int WSAAPI gethostname(char *name, int length) __asm__("tavra_ws_gethostname");
WINBASEAPI struct hostent *WSAAPI gethostbyname(const char *name) __asm__("tavra_ws_gethostbyname");
WINBASEAPI char *WSAAPI inet_ntoa(struct in_addr address) __asm__("tavra_ws_inet_ntoa");
#endif
}

// The swap is unconditional, e.g. 0x1F90 (port 8080) becomes 0x901F; after promotion to int the
// intermediate 0x1F901F is cut back to 16 bits by the cast.
inline u_short htons(u_short value) { return static_cast<u_short>((value << 8) | (value >> 8)); }
