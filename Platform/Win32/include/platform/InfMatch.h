// A small INF reader for driver selection: the sections and lines of an INF
// file, and the model that best matches a device's ids. A model matches
// when one of its ids equals one of the device's hardware or compatible ids
// without regard to case; the device id's position ranks the match
// (hardware ids before compatible ids, earlier before later), and among
// equal ranks the first model in the file wins. Models sections are found
// through [Manufacturer] with their platform decorations ("NTamd64" before
// "NT" before none, an OS version after the platform allowed); the
// install section is the most decorated one present, and its ".Services"
// section's AddService line names the service (the one flagged 0x2, the
// function driver, else the first). %name% values are replaced from
// [Strings]; [Version]'s Provider names the provider. Any text is accepted: what does not read as a line is skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win32/export.h>

namespace win32 {

struct InfLine {
  std::u16string key;                  // empty for a line without '='
  std::vector<std::u16string> values;  // trimmed, quotes removed, strings replaced
};

struct InfSection {
  std::u16string name;
  std::vector<InfLine> lines;
};

struct InfFile {
  std::vector<InfSection> sections;  // in file order; a repeated name adds to the first
  WINBASEAPI const InfSection *Find(std::u16string_view name) const;  // without case
};

struct InfDriver {
  std::u16string manufacturer;
  std::u16string provider;  // [Version]'s Provider
  std::u16string description;
  std::u16string installSection;  // the decorated name chosen
  std::u16string matchingId;      // the model's id as the INF writes it
  std::u16string service;         // empty when the install section adds none
  size_t rank = 0;                // position of the matched id in hardware ids, then compatible ids
};

// The file's bytes as text: UTF-16LE after its byte-order mark, otherwise
// single bytes (a UTF-8 byte-order mark skipped).
WINBASEAPI std::u16string InfTextFromBytes(std::string_view bytes);

WINBASEAPI InfFile ParseInf(std::u16string_view text);

WINBASEAPI std::optional<InfDriver> BestInfMatch(const InfFile &inf, const std::vector<std::u16string> &hardwareIds,
                                                 const std::vector<std::u16string> &compatibleIds);

WINBASEAPI bool InfNamesEqual(std::u16string_view a, std::u16string_view b);  // ASCII letters without case

}  // namespace win32
