/*
 * Reads and writes the installation description's little-endian file. ParseInstallDescription runs
 * a Reader over the bytes in a fixed order: magic and format, exit code, entry count, then each
 * entry's 24-byte head. Each entry's sizes are checked against the bytes left before its path,
 * name and data are read, and then Check applies the step's own rules. The first problem returns
 * nullopt with a reason, so a partly read description never comes back. EncodeInstallDescription
 * writes the same layout with PutU32 and PutText, so encoding an accepted description gives back
 * the bytes it was parsed from.
 */
#include <installer/InstallDescription.h>

#include <machine/WindowsPath.h>

#include <cstring>

namespace installer {
namespace {

constexpr char kMagic[8] = {'T', 'a', 'v', 'r', 'a', 'I', 'n', 's'};
constexpr uint32_t kFormat = 1;
// 8 bytes of magic plus three u32s (format, exit code, count) make 20; an entry head is six u32s,
// 24 bytes.
constexpr size_t kHeaderBytes = 20;
constexpr size_t kEntryHeaderBytes = 24;
constexpr size_t kMaxKeyComponentUnits = 255;
constexpr size_t kMaxServiceNameUnits = 256;

// REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD.
bool ValueFits(uint32_t type, size_t bytes) {
  // String types 1, 2 and 7 need whole UTF-16 units. Binary (3) takes any size, including zero.
  // Type 4 needs exactly 4 bytes and type 11 exactly 8. Every other type is refused.
  switch (type) {
    case 1:
    case 2:
    case 7:
      return bytes % 2 == 0;
    case 3:
      return true;
    case 4:
      return bytes == 4;
    case 11:
      return bytes == 8;
    default:
      return false;
  }
}

bool IsCanonicalFilePath(const std::u16string &path) {
  machine::WindowsPath normalized = machine::NormalizeWindowsPath(path);
  // Accepted only when normalising succeeds, leaves at least one component and gives back exactly
  // the input text, so any spelling that normalises to a different text is refused.
  return normalized.error == 0 && !normalized.components.empty() && normalized.Text() == path;
}

bool IsKeyPath(const std::u16string &path) {
  // Splits the path at backslashes. A leading, trailing or doubled backslash makes an empty part
  // and is refused. "Software\TavraOld" gives "Software" and "TavraOld", both accepted.
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    std::u16string_view part = std::u16string_view(path).substr(start, end - start);
    if (part.empty() || part == u"." || part == u".." || part.size() > kMaxKeyComponentUnits) return false;
    for (char16_t c : part)
      if (c < 0x20) return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

bool IsServiceName(const std::u16string &name) {
  // A service name holds 1 to 256 units, with no control characters and no slashes.
  if (name.empty() || name.size() > kMaxServiceNameUnits) return false;
  for (char16_t c : name)
    if (c < 0x20 || c == u'\\' || c == u'/') return false;
  return true;
}

// Empty when the entry is whole for its step, else what is wrong.
std::string Check(const InstallEntry &e) {
  bool viewOk = e.view == 32 || e.view == 64;
  // Each step refuses the fields it does not use, so each accepted file has one reading. A step
  // value outside the enum falls past the switch to "an unknown step".
  switch (e.step) {
    case InstallStep::CopyFile:
      if (!IsCanonicalFilePath(e.path)) return "a file path that is not a canonical path below C:\\";
      if (e.number || e.view || !e.name.empty()) return "a file copy with a number, view or name";
      return {};
    case InstallStep::SetValue:
      if (!viewOk) return "a registry view other than 32 or 64";
      if (!IsKeyPath(e.path)) return "a key path with an empty, \".\", \"..\" or control-character component";
      if (!ValueFits(e.number, e.data.size())) return "a value type it does not know or data of the wrong size";
      return {};
    case InstallStep::DeleteKey:
      if (!viewOk) return "a registry view other than 32 or 64";
      if (!IsKeyPath(e.path)) return "a key path with an empty, \".\", \"..\" or control-character component";
      if (e.number || !e.name.empty() || !e.data.empty()) return "a key deletion with a number, name or data";
      return {};
    case InstallStep::CreateService:
      if (!IsServiceName(e.path)) return "a service name that is empty, too long or holds a slash";
      if (e.name.empty()) return "a service without an image path";
      // Start types 0 through 4 are accepted.
      if (e.number > 4) return "a service start type past 4";
      if (e.view || !e.data.empty()) return "a service with a view or data";
      return {};
    case InstallStep::StopService:
    case InstallStep::StartService:
      if (!IsServiceName(e.path)) return "a service name that is empty, too long or holds a slash";
      if (e.number || e.view || !e.name.empty() || !e.data.empty()) return "a service control with more than a name";
      return {};
  }
  return "an unknown step";
}

// Reader never checks bounds itself; the parser checks Left() before each read. It checks the 20
// header bytes before Magic and the three U32s, 24 bytes before each entry head, and the summed
// sizes before the texts and data. That keeps at_ at or below size_.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  size_t Left() const { return size_ - at_; }
  uint32_t U32() {
    uint32_t value;
    // memcpy reads in the host's byte order, which matches the file's little-endian layout on
    // little-endian Windows targets.
    std::memcpy(&value, data_ + at_, 4);
    at_ += 4;
    return value;
  }
  std::u16string Text(size_t units) {
    std::u16string text(units, u'\0');
    for (char16_t &c : text) {
      // Builds each unit from two bytes, low byte first, without any aligned loads.
      c = static_cast<char16_t>(data_[at_] | data_[at_ + 1] << 8);
      at_ += 2;
    }
    return text;
  }
  std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + count);
    at_ += count;
    return bytes;
  }
  bool Magic() {
    at_ += sizeof kMagic;
    // Compares from the start of the data, which is right because Magic is the first read, at
    // offset 0.
    return std::memcmp(data_, kMagic, sizeof kMagic) == 0;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

void PutU32(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<uint8_t> &out, const std::u16string &text) {
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

}  // namespace

std::optional<InstallDescription> ParseInstallDescription(const uint8_t *data, size_t size, std::string &reason) {
  if (size < kHeaderBytes) {
    reason = "shorter than its header";
    return std::nullopt;
  }
  Reader in(data, size);
  if (!in.Magic()) {
    reason = "not an installation description";
    return std::nullopt;
  }
  if (in.U32() != kFormat) {
    reason = "a format other than 1";
    return std::nullopt;
  }
  InstallDescription description;
  description.exitCode = in.U32();
  uint32_t count = in.U32();
  // Each entry needs at least 24 bytes, so more entries than Left() / 24 cannot fit. With 91 bytes
  // after the header, up to 3 entries pass this check.
  if (count > in.Left() / kEntryHeaderBytes) {
    reason = "more entries than the file can hold";
    return std::nullopt;
  }
  for (uint32_t i = 0; i < count; ++i) {
    std::string where = "entry " + std::to_string(i) + ": ";
    if (in.Left() < kEntryHeaderBytes) {
      reason = where + "cut short";
      return std::nullopt;
    }
    InstallEntry entry;
    entry.step = static_cast<InstallStep>(in.U32());
    entry.number = in.U32();
    entry.view = in.U32();
    // Widened to 64 bits so that 2 * (path + name) + data cannot wrap. Even three u32 maxima sum
    // to well below 2^64.
    uint64_t pathUnits = in.U32(), nameUnits = in.U32(), dataBytes = in.U32();
    if (2 * (pathUnits + nameUnits) + dataBytes > in.Left()) {
      reason = where + "sizes beyond the file";
      return std::nullopt;
    }
    entry.path = in.Text(pathUnits);
    entry.name = in.Text(nameUnits);
    entry.data = in.Bytes(dataBytes);
    if (std::string wrong = Check(entry); !wrong.empty()) {
      reason = where + wrong;
      return std::nullopt;
    }
    description.entries.push_back(std::move(entry));
  }
  // Trailing bytes are refused, so each description has exactly one file.
  if (in.Left()) {
    reason = "bytes after the last entry";
    return std::nullopt;
  }
  return description;
}

// Encode does no checking and always writes format 1, so a description that Check would refuse
// still encodes. The tests rely on this to build refused databases.
std::vector<uint8_t> EncodeInstallDescription(const InstallDescription &description) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  PutU32(out, kFormat);
  PutU32(out, description.exitCode);
  PutU32(out, static_cast<uint32_t>(description.entries.size()));
  for (const InstallEntry &entry : description.entries) {
    PutU32(out, static_cast<uint32_t>(entry.step));
    PutU32(out, entry.number);
    PutU32(out, entry.view);
    PutU32(out, static_cast<uint32_t>(entry.path.size()));
    PutU32(out, static_cast<uint32_t>(entry.name.size()));
    PutU32(out, static_cast<uint32_t>(entry.data.size()));
    PutText(out, entry.path);
    PutText(out, entry.name);
    out.insert(out.end(), entry.data.begin(), entry.data.end());
  }
  return out;
}

}  // namespace installer
