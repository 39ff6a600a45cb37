/*
 * Saves and restores the registry tree as a text snapshot plus a binary journal of the changes
 * made since that snapshot. Load applies the snapshot through ReadSnapshot, then replays the
 * journal records of the same generation through ReplayJournal. It then either truncates the
 * journal to its last good record and appends there, or starts a fresh journal. Append writes each
 * change as a length, a CRC-32 and an EncodeChange payload. Compact writes the next generation's
 * snapshot and an empty journal of that generation, so a journal left over from an older
 * generation is skipped at load.
 */
#include "RegistryStore.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <machine/Text.h>

#include <zlib.h>

namespace machine {

namespace {

constexpr uint32_t kJournalMagic = 0x4a525654;  // "TVRJ"
constexpr uint32_t kJournalVersion = 1;
// This is the first line of every snapshot; any other first line makes ReadSnapshot fail.
constexpr char kSnapshotHeader[] = "tavra-registry-snapshot 1";

// Its generation must equal the snapshot's, or ReplayJournal applies nothing.
struct JournalHeader {
  uint32_t magic;
  uint32_t version;
  uint64_t generation;
};
static_assert(sizeof(JournalHeader) == 16);

// This header precedes each record and gives the payload's length and the CRC-32 of the payload.
struct RecordHeader {
  uint32_t bytes;
  uint32_t crc;
};
static_assert(sizeof(RecordHeader) == 8);

// The largest record: a path of maximum length and the largest value.
constexpr uint32_t kMaxRecordBytes = 1 << 20;

// The integer is copied in host byte order, and Reader reads it back the same way.
void PutU32(std::string &out, uint32_t value) { out.append(reinterpret_cast<const char *>(&value), 4); }

void PutText(std::string &out, const std::u16string &text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.append(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

// A bounds-checked cursor: every read fails rather than pass the end. It holds a reference, so the
// bytes must outlive it.
class Reader {
 public:
  explicit Reader(const std::string &bytes) : bytes_(bytes) {}
  bool Get(void *out, size_t count) {
    if (count > bytes_.size() - at_) return false;
    if (count != 0) std::memcpy(out, bytes_.data() + at_, count);
    at_ += count;
    return true;
  }
  bool U32(uint32_t &value) { return Get(&value, 4); }
  bool Text(std::u16string &text) {
    uint32_t units;
    // The unit count is checked against the remaining bytes before the resize, so a corrupt count
    // cannot force a large allocation.
    if (!U32(units) || units > (bytes_.size() - at_) / 2) return false;
    text.resize(units);
    return Get(text.data(), size_t{units} * 2);
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string &bytes_;
  size_t at_ = 0;
};

// Empty data is written as "-", so the field is never blank and parsing by whitespace keeps its
// place.
std::string Hex(const std::vector<uint8_t> &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  if (bytes.empty()) return "-";
  std::string text;
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// "-" gives no bytes, and an odd length fails. For example, "0aff" becomes {0x0a, 0xff}.
bool Unhex(const std::string &text, std::vector<uint8_t> &bytes) {
  bytes.clear();
  if (text == "-") return true;
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// Names as UTF-8 with control characters and '%' escaped, so that one line
// holds one entry whatever the name contains.
std::string EscapeName(const std::u16string &name) {
  // For example, a newline becomes "%0A" and '%' becomes "%25". Bytes of multibyte UTF-8 sequences
  // pass through unchanged.
  std::string text;
  for (char c : ToUtf8(name)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", static_cast<unsigned char>(c));
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

std::u16string UnescapeName(const std::string &text) {
  std::string raw;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned value;
    // A '%' followed by two hex digits is decoded; anything else is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && std::sscanf(text.c_str() + i + 1, "%2x", &value) == 1) {
      raw += static_cast<char>(value);
      i += 2;
    } else {
      raw += text[i];
    }
  }
  return ToUtf16(raw);
}

void WriteKey(std::ostream &out, const RegistryNode &node) {
  // The root writes no line. Every other key writes its backslash-joined path, then its security
  // and values, before its children recurse, so a parent's line always precedes its subkeys'
  // lines.
  if (node.parent) {
    std::u16string path;
    for (const std::u16string &part : node.Path()) path += (path.empty() ? u"" : u"\\") + part;
    out << "key " << node.lastWriteTime << ' ' << EscapeName(path) << '\n';
    if (!node.security.empty()) out << "security " << Hex(node.security) << '\n';
    for (const RegistryValue &value : node.values)
      out << "value " << value.type << ' ' << Hex(value.data) << ' ' << EscapeName(value.name) << '\n';
  }
  for (const auto &[folded, child] : node.children) WriteKey(out, *child);
}

// One snapshot line into a change of the tree; false for a line that does
// not parse.
// The value and security lines take the time of their key's line.
bool ParseLine(const std::string &line, std::vector<std::u16string> &key, int64_t &keyTime, RegistryChange &change) {
  std::istringstream in(line);
  std::string word, hex;
  in >> word;
  // The change is preloaded with the last key's path and time, so security and value lines apply
  // to that key.
  change = {};
  change.path = key;
  change.time = keyTime;
  if (word == "key") {
    in >> change.time;
    keyTime = change.time;
    // Only the single separating space is skipped, so a name with leading spaces keeps them.
    in.get();
    std::string rest;
    std::getline(in, rest);
    change.kind = RegistryChange::Kind::CreateKey;
    std::u16string path = UnescapeName(rest);
    key.clear();
    // Components are split on backslashes and empty ones are kept. For example, "M\Software" gives
    // [M, Software] and "A\" gives [A, ""].
    for (size_t start = 0; start <= path.size();) {
      size_t end = path.find(u'\\', start);
      if (end == std::u16string::npos) end = path.size();
      key.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    change.path = key;
    return in.eof() || !in.fail();
  }
  // A security or value line before any key line is damage.
  if (key.empty()) return false;
  if (word == "security") {
    change.kind = RegistryChange::Kind::SetSecurity;
    in >> hex;
    return Unhex(hex, change.data);
  }
  if (word == "value") {
    change.kind = RegistryChange::Kind::SetValue;
    in >> change.type >> hex;
    in.get();
    std::string rest;
    std::getline(in, rest);
    change.name = UnescapeName(rest);
    return Unhex(hex, change.data);
  }
  return false;
}

// Applies one snapshot line's change. A key's line carries the time the key
// was last written, which holds for keys the tree starts with too, and the
// lines of its subkeys that follow must not move it as creating them live
// would.
bool Restore(RegistryTree &tree, const RegistryChange &change) {
  // Any other kind is applied as it stands, and an Apply failure counts as damage.
  if (change.kind != RegistryChange::Kind::CreateKey) return tree.Apply(change) == 0;
  if (change.path.empty()) return false;
  // The parent's time is saved and restored, and the key's own time comes from its line. For
  // example, a parent whose line says 100 keeps 100 after a child from time 200 is created.
  std::shared_ptr<RegistryNode> parent = tree.Find({change.path.begin(), change.path.end() - 1});
  const int64_t parentTime = parent ? parent->lastWriteTime : 0;
  if (tree.Apply(change) != 0) return false;
  if (parent) parent->lastWriteTime = parentTime;
  tree.Find(change.path)->lastWriteTime = change.time;
  return true;
}

// Keeps a damaged file for inspection; the store goes on without it.
void KeepDamaged(const std::string &path, std::string *report, const std::string &what) {
  // The damaged file is renamed to the same path with ".damaged" appended.
  std::string kept = path + ".damaged";
  std::rename(path.c_str(), kept.c_str());
  *report += what + " (kept as " + kept + ")\n";
}

}  // namespace

uint32_t Crc32(const void *data, size_t bytes) {
  // The CRC starts from an initial value of 0.
  return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef *>(data), bytes));
}

std::string EncodeChange(const RegistryChange &change) {
  // The layout is a kind byte, 8 time bytes, a part count, each part as a unit count plus units,
  // the name, the type, a data length, and then the data.
  std::string out;
  out += static_cast<char>(change.kind);
  out.append(reinterpret_cast<const char *>(&change.time), 8);
  PutU32(out, static_cast<uint32_t>(change.path.size()));
  for (const std::u16string &part : change.path) PutText(out, part);
  PutText(out, change.name);
  PutU32(out, change.type);
  PutU32(out, static_cast<uint32_t>(change.data.size()));
  out.append(reinterpret_cast<const char *>(change.data.data()), change.data.size());
  return out;
}

bool DecodeChange(const std::string &bytes, RegistryChange &change) {
  Reader in(bytes);
  uint8_t kind;
  uint32_t parts, dataBytes;
  // Kind must be 1 to 5 and there may be at most 512 parts. The data length is bounded by the
  // record size before the resize, and AtEnd rejects trailing bytes.
  if (!in.Get(&kind, 1) || kind < 1 || kind > 5 || !in.Get(&change.time, 8) || !in.U32(parts) || parts > 512)
    return false;
  change.kind = static_cast<RegistryChange::Kind>(kind);
  change.path.assign(parts, {});
  for (std::u16string &part : change.path)
    if (!in.Text(part)) return false;
  if (!in.Text(change.name) || !in.U32(change.type) || !in.U32(dataBytes) || dataBytes > bytes.size()) return false;
  change.data.resize(dataBytes);
  return in.Get(change.data.data(), dataBytes) && in.AtEnd();
}

RegistryStore::~RegistryStore() {
  if (journal_ >= 0) close(journal_);
}

bool ReadSnapshot(std::istream &in, RegistryTree &tree, uint64_t &generation, std::string &badLine) {
  std::string line;
  std::vector<std::u16string> key;
  int64_t keyTime = 0;
  bool good = std::getline(in, line) && line == kSnapshotHeader && std::getline(in, line) &&
              std::sscanf(line.c_str(), "generation %" SCNu64, &generation) == 1;
  while (good && std::getline(in, line)) {
    RegistryChange change;
    good = ParseLine(line, key, keyTime, change) && Restore(tree, change);
  }
  // badLine is the last line read; when the header check fails, it is the first or second line.
  if (!good) badLine = line;
  return good;
}

void WriteSnapshot(std::ostream &out, const RegistryTree &tree, uint64_t generation) {
  out << kSnapshotHeader << "\ngeneration " << generation << '\n';
  WriteKey(out, tree.root());
}

size_t ReplayJournal(const std::string &bytes, uint64_t generation, RegistryTree &tree) {
  JournalHeader header{};
  // A buffer shorter than the header leaves the header zeroed, so the magic check rejects it.
  if (bytes.size() >= sizeof(header)) std::memcpy(&header, bytes.data(), sizeof(header));
  if (header.magic != kJournalMagic || header.version != kJournalVersion || header.generation != generation) return 0;
  size_t good = sizeof(header);
  RecordHeader record;
  // Replay stops at the first record that is too large, cut short, fails its CRC or does not
  // decode. Everything up to the last good record's end is returned.
  while (bytes.size() - good >= sizeof(record)) {
    std::memcpy(&record, bytes.data() + good, sizeof(record));
    // `good` is subtracted first, so the comparison cannot overflow.
    if (record.bytes > kMaxRecordBytes || record.bytes > bytes.size() - good - sizeof(record)) break;
    std::string payload = bytes.substr(good + sizeof(record), record.bytes);
    RegistryChange change;
    if (Crc32(payload.data(), payload.size()) != record.crc || !DecodeChange(payload, change)) break;
    tree.Apply(change);
    good += sizeof(record) + record.bytes;
  }
  return good;
}

void RegistryStore::Load(RegistryTree &tree, std::string *report) {
  mkdir(folder_.c_str(), 0700);
  uint64_t snapshotGeneration = 0;
  // A missing snapshot leaves the tree as it was, with generation 0.
  std::ifstream snapshot(Path("hive.txt"));
  std::string badLine;
  if (snapshot && !ReadSnapshot(snapshot, tree, snapshotGeneration, badLine))
    KeepDamaged(Path("hive.txt"), report, "registry snapshot damaged at: " + badLine);
  generation_ = snapshotGeneration;

  std::ifstream journal(Path("journal.bin"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  size_t good = ReplayJournal(bytes, generation_, tree);
  // Only a partially good journal is reported; a journal of another generation is dropped
  // silently.
  if (good != 0 && good != bytes.size())
    *report +=
        "registry journal: dropped " + std::to_string(bytes.size() - good) + " bytes after the last good record\n";
  // A journal of an older generation is already in the snapshot.
  if (good == 0 || !OpenJournal(false) || ftruncate(journal_, static_cast<off_t>(good)) != 0) {
    // Reopening for append and truncating to `good` makes new records follow the last good one.
    // Any failure on that path starts a fresh journal.
    OpenJournal(true);
  } else {
    journalBytes_ = good;
  }
}

bool RegistryStore::OpenJournal(bool fresh) {
  // Any descriptor already open is closed first.
  if (journal_ >= 0) close(journal_);
  std::string path = Path("journal.bin");
  if (!fresh) {
    journal_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return journal_ >= 0;
  }
  // The fresh journal is written as a temporary file with its header, synced, and renamed over the
  // old one, so a crash leaves either whole file.
  std::string temporary = path + ".new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  JournalHeader header{kJournalMagic, kJournalVersion, generation_};
  bool written = fd >= 0 && write(fd, &header, sizeof(header)) == sizeof(header) && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    journal_ = -1;
    return false;
  }
  journalBytes_ = sizeof(header);
  return OpenJournal(false);
}

bool RegistryStore::Append(const RegistryChange &change) {
  // The call fails when no journal is open or the write is short; journalBytes_ counts only
  // complete writes.
  if (journal_ < 0) return false;
  std::string payload = EncodeChange(change);
  RecordHeader header{static_cast<uint32_t>(payload.size()), Crc32(payload.data(), payload.size())};
  std::string record(reinterpret_cast<const char *>(&header), sizeof(header));
  record += payload;
  // One write per record: a kill lands before or after it, and a torn
  // record (a full disk) fails its CRC at the next boot.
  if (write(journal_, record.data(), record.size()) != static_cast<ssize_t>(record.size())) return false;
  journalBytes_ += record.size();
  return true;
}

bool RegistryStore::Compact(const RegistryTree &tree) {
  std::string path = Path("hive.txt"), temporary = path + ".new";
  {
    // The snapshot is written to a temporary file, flushed, synced through a separate descriptor
    // and renamed over hive.txt. Only then do the generation and the journal move on. If the
    // process dies before the journal restarts, the old journal's generation no longer matches the
    // snapshot, so its changes, which the snapshot already holds, are skipped at load.
    std::ofstream out(temporary, std::ios::trunc);
    WriteSnapshot(out, tree, generation_ + 1);
    if (!out.flush()) return false;
  }
  int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced || std::rename(temporary.c_str(), path.c_str()) != 0) return false;
  ++generation_;
  return OpenJournal(true);
}

}  // namespace machine
