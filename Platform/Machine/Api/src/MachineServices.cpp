// The Machine API's services: the tools' requests of the service control
// manager, which name a service instead of opening it; the event log, the
// programs' debugger output and the trust store's catalogs.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <machine/DebugLog.h>
#include <machine/DrivePath.h>
#include <machine/Machine.h>
#include <machine/Text.h>

namespace machine {

namespace {

// A tool request with the name, the image path and the control data.
std::vector<uint8_t> ToolRequest(Op op, const std::u16string &name, const std::u16string &image = {},
                                 const std::vector<uint8_t> &data = {}) {
  // Lays out the fixed ScToolRequest header, then the name's UTF-16 units, the image path's units
  // and the raw control data, with each length in the header; a four-unit name, no image and three
  // data bytes give sizeof(ScToolRequest) + 8 + 3 bytes.
  std::vector<uint8_t> bytes(sizeof(ScToolRequest));
  // This pointer is used only before the first insert, which can reallocate the buffer.
  auto *body = reinterpret_cast<ScToolRequest *>(bytes.data());
  body->header = HeaderFor<ScToolRequest>(op);
  body->nameUnits = static_cast<uint32_t>(name.size());
  body->imageUnits = static_cast<uint32_t>(image.size());
  body->dataBytes = static_cast<uint32_t>(data.size());
  const auto *nameBytes = reinterpret_cast<const uint8_t *>(name.data());
  const auto *imageBytes = reinterpret_cast<const uint8_t *>(image.data());
  bytes.insert(bytes.end(), nameBytes, nameBytes + name.size() * 2);
  bytes.insert(bytes.end(), imageBytes, imageBytes + image.size() * 2);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// Callers patch op-specific header fields through this after ToolRequest has built the buffer; the
// reference holds only until the vector grows.
ScToolRequest &BodyOf(std::vector<uint8_t> &request) { return *reinterpret_cast<ScToolRequest *>(request.data()); }

// An unanswered call yields a nonzero code with all bits set; otherwise the daemon's error from
// the reply header is returned as is.
uint32_t ErrorOf(bool answered, const std::vector<uint8_t> &reply) {
  if (!answered) return 0xFFFFFFFF;
  return reinterpret_cast<const ReplyHeader *>(reply.data())->error;
}

}  // namespace

uint32_t Machine::CreateService(const std::u16string &name, const std::u16string &imagePath, uint32_t startType) {
  std::vector<uint8_t> request = ToolRequest(Op::ScToolCreate, name, imagePath), reply;
  // The start type goes into the header after the body is built; the image path travels in the
  // variable part.
  BodyOf(request).start = startType;
  bool answered = Call(request.data(), request.size(), reply);
  return ErrorOf(answered, reply);
}

uint32_t Machine::StartService(const std::u16string &name) {
  std::vector<uint8_t> request = ToolRequest(Op::ScToolStart, name), reply;
  bool answered = Call(request.data(), request.size(), reply);
  return ErrorOf(answered, reply);
}

ServiceControlResult Machine::ControlService(const std::u16string &name, uint32_t control, uint32_t eventType,
                                             const std::vector<uint8_t> &data) {
  std::vector<uint8_t> request = ToolRequest(Op::ScToolControl, name, {}, data), reply;
  BodyOf(request).control = control;
  BodyOf(request).eventType = eventType;
  bool answered = Call(request.data(), request.size(), reply);
  // The status is filled whenever the reply is long enough, even when the error is nonzero, so
  // callers read the two together.
  ServiceControlResult result{ErrorOf(answered, reply), {}};
  if (answered && reply.size() >= sizeof(ScStatusReply))
    result.status = reinterpret_cast<const ScStatusReply *>(reply.data())->status;
  return result;
}

std::optional<ScStatus> Machine::QueryService(const std::u16string &name) {
  std::vector<uint8_t> request = ToolRequest(Op::ScToolQuery, name), reply;
  // A transport failure, a daemon error and a short reply all collapse to no status.
  if (!Call(request.data(), request.size(), reply) || ErrorOf(true, reply) != 0 || reply.size() < sizeof(ScStatusReply))
    return std::nullopt;
  return reinterpret_cast<const ScStatusReply *>(reply.data())->status;
}

std::vector<ServiceInfo> Machine::Services() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::ScToolList)};
  std::vector<uint8_t> reply;
  std::vector<ServiceInfo> out;
  if (!Call(&request, sizeof(request), reply) || ErrorOf(true, reply) != 0 || reply.size() < sizeof(ListReply))
    return out;
  const auto *list = reinterpret_cast<const ListReply *>(reply.data());
  // The whole array must fit before any entry is read; the count is widened so the product is
  // computed in size_t.
  if (reply.size() < sizeof(ListReply) + size_t{list->count} * sizeof(ScServiceEntry)) return out;
  for (uint32_t i = 0; i < list->count; ++i) {
    ScServiceEntry entry;
    // Entries are copied out rather than read in place, so no entry is read at an unaligned
    // offset.
    std::memcpy(&entry, reply.data() + sizeof(ListReply) + i * sizeof(entry), sizeof(entry));
    // Forcing the last unit to zero keeps the string construction inside the fixed name array even
    // when the daemon filled it completely.
    entry.name[kServiceListNameUnits - 1] = 0;
    out.push_back({entry.name, entry.status, entry.start, entry.markedForDelete != 0});
  }
  return out;
}

std::string Machine::DebugOutput(uint32_t processId) const {
  // Reads the process's whole debug log as bytes; a file that cannot be opened gives an empty
  // string.
  std::ifstream file(DebugLogFile(root_, processId), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<TrustEntry> Machine::TrustEntries() const { return TrustedEntries(root_); }

std::string Machine::AddTrust(const std::u16string &windowsPath) {
  const DrivePath file = ResolveDrivePath(root_, windowsPath);
  const std::optional<Sha256Digest> digest = file.Exists() ? DigestOfFile(file.hostPath) : std::nullopt;
  if (!digest) return "cannot read " + ToUtf8(windowsPath);
  // With no backslash, find_last_of returns npos and npos + 1 wraps to zero, so the whole path
  // becomes the entry's name.
  const size_t slash = file.windowsPath.find_last_of(u'\\');
  std::string error;
  // Whatever AddTrustEntry leaves in error is what the caller gets back.
  AddTrustEntry(root_, {*digest, ToUtf8(file.windowsPath.substr(slash + 1))}, error);
  return error;
}

std::string Machine::InstallTrustCatalog(const std::string &hostFile) {
  std::ifstream file(hostFile, std::ios::binary);
  if (!file) return "cannot read " + hostFile;
  std::stringstream text;
  text << file.rdbuf();
  std::string error;
  // The catalog is named by the host file's name alone, so /tmp/a.cat becomes a.cat; the
  // qualification picks the free function over this member.
  machine::InstallTrustCatalog(root_, std::filesystem::path(hostFile).filename().string(), text.str(), error);
  return error;
}

std::vector<EventRecord> Machine::EventLog() const {
  std::ifstream file(root_ + "/" + kEventLogFile, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return ParseEventLog(text.str());
}

}  // namespace machine
