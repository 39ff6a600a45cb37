// A request to the daemon of a fixed body and trailing texts or bytes, sent
// on the process's channel or, for a request the daemon answers later (a
// service control waiting for the service's handler, the dispatcher's wait
// for its next control), on the calling thread's own.
#pragma once

#include <winnt.h>

#include <string>
#include <vector>

#include <machine/Protocol.h>

namespace win32 {

class MachineRequest {
 public:
  template <typename Body>
  Body &Start(machine::Op op) {
    bytes_.assign(sizeof(Body), 0);
    auto &body = *reinterpret_cast<Body *>(bytes_.data());
    body.header = machine::HeaderFor<Body>(op);
    return body;
  }
  template <typename Body>
  Body &body() {
    return *reinterpret_cast<Body *>(bytes_.data());
  }
  // Appends the text and answers its length in units.
  uint32_t AppendText(const std::u16string &text);
  void Append(const void *data, size_t size);
  // 0 or the Win32 error: the daemon's answer, or the link's.
  DWORD Send();
  DWORD SendOnThreadChannel();
  // The reply's body; null when the reply is shorter.
  template <typename Body>
  const Body *Answer() const {
    return reply_.size() >= sizeof(Body) ? reinterpret_cast<const Body *>(reply_.data()) : nullptr;
  }
  const std::vector<uint8_t> &reply() const { return reply_; }

 private:
  // Stamps the size; refuses what the protocol cannot carry.
  bool Seal();
  DWORD Checked(bool sent, uint32_t error) const;

  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> reply_;
};

}  // namespace win32
