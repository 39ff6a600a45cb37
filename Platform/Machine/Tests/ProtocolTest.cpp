// Malformed requests get a clear error from the daemon and change nothing.
// The machine hosts the test device, so that device requests reach the
// checks that stand between a program's lengths and the daemon's copies.
#include <machine/MachineTest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include <machine/Channel.h>
#include <machine/DeviceMessages.h>
#include <machine/Messages.h>
#include <machine/SharedHeap.h>
#include <win32/machine.h>
#include <winerror.h>

#include "TestDeviceIoctls.h"

namespace machine {
namespace {

class ProtocolTest : public MachineTest {
 protected:
  void SetUp() override {
    setenv("TAVRA_KERNEL_MODULES", TAVRA_TEST_DEVICE_PATH, 1);
    MachineTest::SetUp();
  }
  void TearDown() override {
    unsetenv("TAVRA_KERNEL_MODULES");
    MachineTest::TearDown();
  }
};

uint32_t ErrorOf(Channel &channel, std::vector<uint8_t> request) {
  std::vector<uint8_t> reply;
  if (!channel.Call(request.data(), request.size(), reply)) return 0xFFFFFFFF;
  return reinterpret_cast<const ReplyHeader *>(reply.data())->error;
}

template <typename Body>
std::vector<uint8_t> Bytes(const Body &body, size_t extra = 0) {
  std::vector<uint8_t> bytes(sizeof(Body) + extra);
  std::memcpy(bytes.data(), &body, sizeof(Body));
  return bytes;
}

TEST_F(ProtocolTest, MalformedRequestsAreRefused) {
  Channel channel(Channel::ConnectToRoot(root().c_str()));
  HelloRequest hello{HeaderFor<HelloRequest>(Op::Hello), static_cast<uint32_t>(PeerKind::Tool), 0};
  ASSERT_EQ(ErrorOf(channel, Bytes(hello)), 0u);
  // A second channel of this (joined) process, for requests that need one.
  Channel program(Channel::ConnectToRoot(root().c_str()));
  ASSERT_EQ(ErrorOf(program, Bytes(EmptyRequest{HeaderFor<EmptyRequest>(Op::OpenIoChannel)})), 0u);
  std::vector<std::u16string> paths = machine().DeviceInterfaces(&kTestDeviceCategory);
  ASSERT_EQ(paths.size(), 1u);
  HANDLE device = CreateFileW(paths[0].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  HANDLE overlappedDevice =
      CreateFileW(paths[0].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(overlappedDevice, INVALID_HANDLE_VALUE);
  // Maps this process's shared heap.
  void *page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(page, nullptr);
  auto before = machine().Counts();
  auto devicesBefore = machine().DeviceCounts();

  EmptyRequest wrongVersion{HeaderFor<EmptyRequest>(Op::Counts)};
  wrongVersion.header.version = kProtocolVersion + 1;
  EmptyRequest unknown{HeaderFor<EmptyRequest>(static_cast<Op>(999))};
  CreateObjectRequest overrun{HeaderFor<CreateObjectRequest>(Op::CreateObject),
                              static_cast<uint32_t>(ObjectType::Event), 0, 0, 200, 0, 0};
  HandleRequest shortBody{HeaderFor<HandleRequest>(Op::CloseHandle), 4};
  std::vector<uint8_t> truncated = Bytes(shortBody);
  truncated.resize(sizeof(MessageHeader) + 4);
  CreateObjectRequest fromTool{HeaderFor<CreateObjectRequest>(Op::CreateObject),
                               static_cast<uint32_t>(ObjectType::Event), 0, 0, 0, 0, 0};
  QueryProcessRequest noSuchProcess{HeaderFor<QueryProcessRequest>(Op::QueryProcess), 0x7FFFFFFF, 0};

  // Lengths and blocks that lie: each would make the daemon copy outside the
  // caller's heap if it trusted them.
  auto control = [&](uint64_t block, uint32_t inputLength, uint32_t outputLength) {
    return Bytes(DeviceControlRequest{HeaderFor<DeviceControlRequest>(Op::DeviceControl),
                                      reinterpret_cast<uint64_t>(device), block, IOCTL_TEST_ECHO, inputLength,
                                      outputLength, 0, 0, 0, 0, 0, 0});
  };
  constexpr uint64_t kBlock = kSharedHeapHeaderBytes;
  constexpr uint64_t kHeapEnd = kSharedHeapBytes;
  // A request ring must lie whole inside the caller's heap, past its header.
  auto ring = [&](uint64_t offset, HANDLE handle) {
    return Bytes(AttachDeviceRingRequest{HeaderFor<AttachDeviceRingRequest>(Op::AttachDeviceRing),
                                         reinterpret_cast<uint64_t>(handle), offset});
  };

  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    uint32_t error;
    Channel *over = nullptr;
  } cases[] = {
      {"other protocol version", Bytes(wrongVersion), ERROR_NOT_SUPPORTED},
      {"unknown request", Bytes(unknown), ERROR_CALL_NOT_IMPLEMENTED},
      {"name beyond the message", Bytes(overrun, 8), ERROR_INVALID_PARAMETER},
      {"body shorter than its layout", truncated, ERROR_INVALID_PARAMETER},
      {"objects need a process", Bytes(fromTool), ERROR_ACCESS_DENIED},
      {"unknown process", Bytes(noSuchProcess), ERROR_INVALID_PARAMETER},
      {"device control from a tool", control(kBlock, 16, 16), ERROR_ACCESS_DENIED},
      {"input length near 2^32", control(kBlock, 0xFFFFFFF8u, 16), ERROR_INVALID_PARAMETER, &program},
      {"output length near 2^32", control(kBlock, 16, 0xFFFFFFFFu), ERROR_INVALID_PARAMETER, &program},
      {"both lengths near 2^32", control(kBlock, 0xFFFFFFF1u, 0xFFFFFFF1u), ERROR_INVALID_PARAMETER, &program},
      {"block in the heap's header", control(0, 16, 16), ERROR_INVALID_PARAMETER, &program},
      {"block not aligned", control(kBlock + 4, 16, 16), ERROR_INVALID_PARAMETER, &program},
      {"block past the heap's end", control(kHeapEnd + 4096, 0, 0), ERROR_INVALID_PARAMETER, &program},
      {"block overrunning the heap's end", control(kHeapEnd - 32, 16, 16), ERROR_INVALID_PARAMETER, &program},
      {"block offset near 2^64", control(~uint64_t{4095}, 16, 16), ERROR_INVALID_PARAMETER, &program},
      {"ring from a tool", ring(kBlock, device), ERROR_ACCESS_DENIED},
      {"ring on no handle", ring(kBlock, reinterpret_cast<HANDLE>(0x7FFC)), ERROR_INVALID_HANDLE, &program},
      {"ring on an overlapped handle", ring(kBlock, overlappedDevice), ERROR_NOT_SUPPORTED, &program},
      {"ring in the heap's header", ring(0, device), ERROR_INVALID_PARAMETER, &program},
      {"ring not aligned", ring(kBlock + 8, device), ERROR_INVALID_PARAMETER, &program},
      {"ring overrunning the heap's end", ring(kHeapEnd - 64, device), ERROR_INVALID_PARAMETER, &program},
      {"ring offset near 2^64", ring(~uint64_t{4095}, device), ERROR_INVALID_PARAMETER, &program},
  };
  for (Case &c : cases) EXPECT_EQ(ErrorOf(c.over ? *c.over : channel, c.bytes), c.error) << c.what;
  EXPECT_EQ(machine().Counts(), before);
  EXPECT_EQ(machine().DeviceCounts(), devicesBefore);
  EXPECT_TRUE(VirtualFree(page, 0, MEM_RELEASE));
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_TRUE(CloseHandle(overlappedDevice));
}

// Requests that reach the daemon after their process ran down (sent just
// before it died, read after its rundown) are refused and leave nothing.
TEST_F(ProtocolTest, RequestsAfterTheRundownOfTheirProcessAreRefused) {
  Channel late(Channel::ConnectToRoot(root().c_str()));
  ASSERT_EQ(ErrorOf(late, Bytes(EmptyRequest{HeaderFor<EmptyRequest>(Op::OpenIoChannel)})), 0u);
  auto objects = machine().Counts();
  auto devices = machine().DeviceCounts();
  ASSERT_TRUE(objects && devices);
  // This attached process runs down when its main channel closes.
  TavraDetachMachine();
  ASSERT_TRUE(WaitUntil([&] { return machine().Counts() != objects; }));
  objects = machine().Counts();
  devices = machine().DeviceCounts();

  CreateObjectRequest event{HeaderFor<CreateObjectRequest>(Op::CreateObject), static_cast<uint32_t>(ObjectType::Event),
                            0, 0, 0, 0, 0};
  MapSharedHeapRequest heap{HeaderFor<MapSharedHeapRequest>(Op::MapSharedHeap), 0x7f0000000000u, kSharedHeapBytes};
  EXPECT_EQ(ErrorOf(late, Bytes(event)), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ErrorOf(late, Bytes(heap)), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(machine().Counts(), objects);
  EXPECT_EQ(machine().DeviceCounts(), devices);

  // The same process id joins again: its new record takes the old one's
  // place in the table, and the old channel still names the ended process.
  ASSERT_TRUE(TavraAttachMachine(root().c_str()));
  objects = machine().Counts();
  EXPECT_EQ(ErrorOf(late, Bytes(event)), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(machine().Counts(), objects);
}

// A datagram shorter than any header cannot be answered: its connection is
// closed, so that the sender does not wait for ever, and the machine goes on.
TEST_F(ProtocolTest, ShortDatagramClosesItsConnection) {
  Channel channel(Channel::ConnectToRoot(root().c_str()));
  const uint8_t stub[8] = {1, 0, 0, 0, 42, 0, 0, 0};
  ASSERT_TRUE(SendPacket(channel.fd(), stub, sizeof stub));
  pollfd ready{channel.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, static_cast<int>(kWaitBoundMs)), 1);
  uint8_t reply[64];
  EXPECT_EQ(recv(channel.fd(), reply, sizeof reply, 0), 0);
  EXPECT_TRUE(machine().Counts());
}

}  // namespace
}  // namespace machine
