/*
 * Keeps a folder of trust catalogs: text files with one SHA-256 digest and file name per line.
 * ParseTrustCatalog reads a catalog, and FormatTrustEntry writes a single line in the form
 * ParseTrustCatalog reads back. DigestOf and DigestOfFile hash bytes or a host file with nettle.
 * TrustedEntries merges every well-named .cat file in sorted path order, re-reading them on each
 * call, and IsTrusted searches that list. InstallTrustCatalog validates a whole catalog before
 * writing it, while AddTrustEntry appends one line to the machine's own catalog.
 */
#include <machine/TrustStore.h>

#include <nettle/sha2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace machine {

namespace {

// Returns the value of one hex digit in either case, or -1 for anything else.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// One line without its end; false when it is not an entry.
bool ParseEntry(std::string_view line, TrustEntry &entry) {
  // The shortest accepted line is 66 characters: 64 hex digits, one blank and a one-character
  // name.
  if (line.size() < 64 + 2) return false;
  for (size_t i = 0; i < 32; ++i) {
    const int high = HexValue(line[2 * i]), low = HexValue(line[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    entry.digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  size_t at = 64;
  // The digest must be followed directly by a blank. Any further blanks are skipped, and trailing
  // blanks are trimmed from the name.
  if (!Blank(line[at])) return false;
  while (at < line.size() && Blank(line[at])) ++at;
  size_t end = line.size();
  while (end > at && Blank(line[end - 1])) --end;
  if (end == at) return false;
  // A file name holds no control characters; a name with a carriage return
  // or tab inside would not read back as itself once written.
  const std::string_view name = line.substr(at, end - at);
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return false;
  entry.name.assign(name);
  return true;
}

// A catalog's own name: a plain file name ending in ".cat".
bool GoodCatalogName(const std::string &name) {
  // "x.cat" passes, while ".cat", "a/b.cat", "a\b.cat" and ".x.cat" fail, as does any name longer
  // than 255 bytes.
  return name.size() > 4 && name.size() <= 255 && name.compare(name.size() - 4, 4, ".cat") == 0 &&
         name.find_first_of("/\\") == std::string::npos && name[0] != '.';
}

// An unreadable file yields an empty string, which parses as a catalog with no entries.
std::string ReadAll(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TrustCatalog ParseTrustCatalog(std::string_view text) {
  TrustCatalog catalog;
  // Counts lines from 1, blank and comment lines included, so badLine matches the line number an
  // editor shows.
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skips lines that are only blanks or start with #. all_of is true for an empty line, so
    // front() is reached only on a non-empty one.
    if (std::all_of(line.begin(), line.end(), Blank) || line.front() == '#') continue;
    TrustEntry entry;
    if (ParseEntry(line, entry)) {
      catalog.entries.push_back(std::move(entry));
    } else if (catalog.badLine == 0) {
      catalog.badLine = number;
    }
  }
  return catalog;
}

std::string FormatTrustEntry(const TrustEntry &entry) {
  static const char digits[] = "0123456789abcdef";
  std::string line;
  // Lower-case hex, two spaces, the name and a newline.
  for (uint8_t byte : entry.digest) line += {digits[byte >> 4], digits[byte & 15]};
  return line + "  " + entry.name + "\n";
}

Sha256Digest DigestOf(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
  Sha256Digest digest;
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

std::optional<Sha256Digest> DigestOfFile(const std::string &hostPath) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(hostPath, error)) return std::nullopt;
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return std::nullopt;
  sha256_ctx context;
  sha256_init(&context);
  char buffer[65536];
  // Reads in 64 KiB blocks; the final short block makes read fail but still leaves gcount bytes to
  // hash.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    sha256_update(&context, static_cast<size_t>(in.gcount()), reinterpret_cast<const uint8_t *>(buffer));
  // bad() separates a real read error from the normal end of file, which also sets fail.
  if (in.bad()) return std::nullopt;
  Sha256Digest digest;
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

std::vector<TrustEntry> TrustedEntries(const std::string &systemRoot) {
  std::vector<std::filesystem::path> catalogs;
  std::error_code error;
  // A missing folder sets error and yields no catalogs, so nothing is trusted. Sorting fixes the
  // order of entries whatever order the directory lists files in.
  for (const auto &file : std::filesystem::directory_iterator(systemRoot + "/" + kTrustFolder, error))
    if (file.is_regular_file(error) && GoodCatalogName(file.path().filename().string()))
      catalogs.push_back(file.path());
  std::sort(catalogs.begin(), catalogs.end());
  std::vector<TrustEntry> entries;
  for (const auto &catalog : catalogs) {
    TrustCatalog parsed = ParseTrustCatalog(ReadAll(catalog));
    entries.insert(entries.end(), parsed.entries.begin(), parsed.entries.end());
  }
  return entries;
}

// Re-reads and parses every catalog on each call.
bool IsTrusted(const std::string &systemRoot, const Sha256Digest &digest) {
  for (const TrustEntry &entry : TrustedEntries(systemRoot))
    if (entry.digest == digest) return true;
  return false;
}

bool InstallTrustCatalog(const std::string &systemRoot, const std::string &name, std::string_view text,
                         std::string &error) {
  if (!GoodCatalogName(name)) {
    error = "a catalog's name is a file name ending in .cat: " + name;
    return false;
  }
  // The whole catalog is refused at its first bad line; blank and comment lines are accepted.
  if (size_t bad = ParseTrustCatalog(text).badLine) {
    error = name + ": line " + std::to_string(bad) + " is not \"<64 hex digits> <file name>\"";
    return false;
  }
  std::error_code created;
  // A failure here is not reported directly; it shows up as the open below failing.
  std::filesystem::create_directories(systemRoot + "/" + kTrustFolder, created);
  std::ofstream out(systemRoot + "/" + kTrustFolder + "/" + name, std::ios::binary | std::ios::trunc);
  if (!(out << text) || !out.flush()) {
    error = "cannot write the catalog " + name;
    return false;
  }
  return true;
}

bool AddTrustEntry(const std::string &systemRoot, const TrustEntry &entry, std::string &error) {
  // A carriage return or newline in the name would split the appended line in two.
  if (entry.name.empty() || entry.name.find_first_of("\r\n") != std::string::npos) {
    error = "an entry's name is one line of text";
    return false;
  }
  std::error_code created;
  std::filesystem::create_directories(systemRoot + "/" + kTrustFolder, created);
  // Opens in append mode, so the machine catalog's existing entries are kept.
  std::ofstream out(systemRoot + "/" + kTrustFolder + "/" + kMachineCatalog, std::ios::binary | std::ios::app);
  if (!(out << FormatTrustEntry(entry)) || !out.flush()) {
    error = "cannot write the machine's catalog";
    return false;
  }
  return true;
}

}  // namespace machine
