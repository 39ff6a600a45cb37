// Malformed requests get a clear error from the daemon and change nothing.
#include <machine/MachineTest.h>

#include <cstring>
#include <vector>

#include <machine/Channel.h>
#include <machine/Messages.h>
#include <winerror.h>

namespace machine {
namespace {

using ProtocolTest = MachineTest;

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
  auto before = machine().Counts();

  EmptyRequest wrongVersion{HeaderFor<EmptyRequest>(Op::Counts)};
  wrongVersion.header.version = kProtocolVersion + 1;
  EmptyRequest unknown{HeaderFor<EmptyRequest>(static_cast<Op>(999))};
  CreateObjectRequest overrun{HeaderFor<CreateObjectRequest>(Op::CreateObject),
                              static_cast<uint32_t>(ObjectType::Event), 0, 0, 200};
  HandleRequest shortBody{HeaderFor<HandleRequest>(Op::CloseHandle), 4};
  std::vector<uint8_t> truncated = Bytes(shortBody);
  truncated.resize(sizeof(MessageHeader) + 4);
  CreateObjectRequest fromTool{HeaderFor<CreateObjectRequest>(Op::CreateObject),
                               static_cast<uint32_t>(ObjectType::Event), 0, 0, 0};
  QueryProcessRequest noSuchProcess{HeaderFor<QueryProcessRequest>(Op::QueryProcess), 0x7FFFFFFF, 0};

  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    uint32_t error;
  } cases[] = {
      {"other protocol version", Bytes(wrongVersion), ERROR_NOT_SUPPORTED},
      {"unknown request", Bytes(unknown), ERROR_CALL_NOT_IMPLEMENTED},
      {"name beyond the message", Bytes(overrun, 8), ERROR_INVALID_PARAMETER},
      {"body shorter than its layout", truncated, ERROR_INVALID_PARAMETER},
      {"objects need a process", Bytes(fromTool), ERROR_ACCESS_DENIED},
      {"unknown process", Bytes(noSuchProcess), ERROR_INVALID_PARAMETER},
  };
  for (Case &c : cases) EXPECT_EQ(ErrorOf(channel, c.bytes), c.error) << c.what;
  EXPECT_EQ(machine().Counts(), before);
}

}  // namespace
}  // namespace machine
