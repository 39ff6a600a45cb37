// The machine's trust store: the folder Trust/ of the system root holds
// catalogs (files ending in ".cat"), each a text of lines
//   <64 hex digits of a SHA-256 digest> <blanks> <file name>
// ('#' starts a comment line; blank lines are skipped). A file is trusted
// when the digest of its bytes is listed in any catalog; the name only tells
// a reader which file the digest was taken of. The package build writes a
// catalog of its programs; the Machine API and emhost install catalogs and
// add single entries (to "machine.cat"). SHA-256 is nettle's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

inline constexpr char kTrustFolder[] = "Trust";
inline constexpr char kMachineCatalog[] = "machine.cat";

using Sha256Digest = std::array<uint8_t, 32>;

struct TrustEntry {
  Sha256Digest digest{};
  std::string name;
  bool operator==(const TrustEntry &) const = default;
};

struct TrustCatalog {
  std::vector<TrustEntry> entries;
  // The first line (from 1) that is neither an entry, a comment nor blank;
  // 0 when every line is one of them.
  size_t badLine = 0;
};

TrustCatalog ParseTrustCatalog(std::string_view text);
// The entry's line, with its newline.
std::string FormatTrustEntry(const TrustEntry &entry);

// The digest of a host file's bytes; nullopt when it cannot be read.
std::optional<Sha256Digest> DigestOfFile(const std::string &hostPath);
Sha256Digest DigestOf(std::string_view bytes);

// Every entry of every catalog in the machine's Trust/ folder, catalogs in
// name order; a catalog's bad lines are skipped.
std::vector<TrustEntry> TrustedEntries(const std::string &systemRoot);
bool IsTrusted(const std::string &systemRoot, const Sha256Digest &digest);

// Installs a catalog's text under `name` (a file name ending in ".cat");
// false with `error` when the name or a line is refused, or the write fails.
bool InstallTrustCatalog(const std::string &systemRoot, const std::string &name, std::string_view text,
                         std::string &error);
// Appends an entry to machine.cat.
bool AddTrustEntry(const std::string &systemRoot, const TrustEntry &entry, std::string &error);

}  // namespace machine
