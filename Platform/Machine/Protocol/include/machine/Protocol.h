// The control protocol between the machine daemon and everything that talks
// to it: programs over their channel on fd 3, tools and tests over
// Machine/daemon.sock. Every message is one SOCK_SEQPACKET datagram that
// starts with MessageHeader; a fixed-layout body follows, and some bodies end
// with variable UTF-16 text whose length the body states.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

inline constexpr uint32_t kProtocolVersion = 1;
inline constexpr size_t kMaxMessage = 65536;
inline constexpr uint32_t kMaxNameUnits = 260;
inline constexpr uint32_t kMaxCommandLineUnits = 32767;

// One opcode per request; replies carry the request's opcode.
enum class Op : uint16_t {
  Hello = 1,
  CreateObject = 10,
  OpenObject,
  CloseHandle,
  ResolveHandle,
  CreateThread,
  ThreadExited,
  DuplicateHandle,
  CreateProcess = 20,
  ReportExitCode,
  TerminateProcess,
  QueryProcess,
  OpenProcess,
  ListProcesses = 40,
  ListObjects,
  Counts,
  DumpRecorder,
  Stop,
  // The registry service (bodies in RegistryMessages.h).
  RegOpenKey = 60,
  RegCloseKey,
  RegQueryValue,
  RegSetValue,
  RegDeleteValue,
  RegDeleteKey,
  RegEnumKey,
  RegEnumValue,
  RegQueryInfoKey,
  RegNotify,
  RegThreadEnded,
  ProcessBitness,
  RegGetSecurity,
  RegSetSecurity,
  // Named pipes (bodies in PipeMessages.h); their I/O goes over a thread's
  // own channel so that a pending read or connect blocks only that thread.
  OpenIoChannel = 100,
  CreatePipe,
  OpenPipe,
  PipeConnect,
  PipeDisconnect,
  PipeSetMode,
  PipeWaitNamed,
  PipeCancel,
  PipeGetSecurity,
  PipeSetSecurity,
  PipeAttach,
  // Device I/O (bodies in DeviceMessages.h).
  ListDeviceInterfaces = 140,
  OpenDevice,
  MapSharedHeap,
  DeviceControl,
  CancelDeviceIo,
  DeviceCounts,
  OpenRelatedDevice,
  AttachDeviceRing,
  // The daemon's kernel (bodies in KernelMessages.h).
  PlugTavra = 160,
  Pnp,
  Power,
  StepKernel,
  KernelState,
  TavraControl,
  PlanPropertyFaults,
  // The device tree's nodes and driver bindings (bodies in
  // DeviceTreeMessages.h).
  DescribeDeviceNode = 180,
  BindDeviceDriver,
  // The window registry: top-level windows of every process, the calls
  // that act across processes, and what tests do to windows (bodies in
  // WindowMessages.h).
  WindowAttach = 200,
  WindowUpdate,
  WindowRemove,
  WindowFind,
  WindowAtPoint,
  WindowForeground,
  WindowQuery,
  WindowCall,
  WindowAnswer,
  ListWindows,
  InjectInput,
  // Message boxes (bodies in WindowMessages.h).
  MessageBoxShow = 215,
  MessageBoxEnd,
  MessageBoxPlan,
  MessageBoxAnswer,
  ListMessageBoxes,
  // The service control manager (bodies in ServiceMessages.h). A dispatcher's
  // wait for its next control and a control's wait for the handler's answer
  // go over the calling thread's own channel.
  ScOpenManager = 240,
  ScCreateService,
  ScOpenService,
  ScCloseHandle,
  ScDeleteService,
  ScSetDescription,
  ScStartService,
  ScControlService,
  ScQueryStatus,
  ScConnectDispatcher,
  ScNextControl,
  ScSetStatus,
  // The tools' side: services named rather than opened.
  ScToolCreate,
  ScToolStart,
  ScToolControl,
  ScToolQuery,
  ScToolList,
  // The event log (body in ServiceMessages.h).
  ReportEvent = 270,
  // Device notifications to services (bodies in NotificationMessages.h).
  RegisterDeviceNotification = 280,
  UnregisterDeviceNotification,
  // The trust check against the Trust/ catalogs (body in NotificationMessages.h).
  TrustVerify = 290,
  // Window pictures: a process hands over each top-level window's surface,
  // a tool takes screenshots (bodies in SurfaceMessages.h).
  ShareSurface = 300,
  Screenshot,
  // Sessions and tokens (bodies in SessionMessages.h).
  ConsoleSession = 310,
  SetConsoleSession,
  ListSessionProcesses,
  ProcessSession,
  OpenProcessToken,
  DuplicateToken,
  SessionChange,
  // The clipboard (bodies in ClipboardMessages.h).
  ClipboardOpen = 330,
  ClipboardClose,
  ClipboardEmpty,
  ClipboardSet,
  ClipboardGet,
  ClipboardQuery,
};

struct MessageHeader {
  uint32_t version;
  uint16_t op;
  uint16_t reserved;
  uint32_t size;  // of the whole message, header included
  uint32_t sequence;
};
static_assert(sizeof(MessageHeader) == 16 && offsetof(MessageHeader, size) == 8);

// Every reply starts with the Win32 error code of the request (0 success).
struct ReplyHeader {
  MessageHeader header;
  uint32_t error;
  uint32_t reserved;
};
static_assert(sizeof(ReplyHeader) == 24 && offsetof(ReplyHeader, error) == 16);

template <typename Body>
constexpr MessageHeader HeaderFor(Op op, uint32_t extraBytes = 0) {
  return MessageHeader{kProtocolVersion, static_cast<uint16_t>(op), 0, static_cast<uint32_t>(sizeof(Body)) + extraBytes,
                       0};
}

}  // namespace machine
