/*
 * Turns a '+'-separated chord into virtual-key codes. ParseKeyChord splits the chord and hands
 * each part to KeyOf. KeyOf lowercases the part and tries, in order, a single letter or digit, the
 * named-key table, an f-number and a two-digit 0x code.
 */
#include "KeyNames.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace machine::tool {
namespace {

struct Named {
  const char *name;
  uint8_t vk;
};

// Virtual-key codes of the named keys (winuser.h's VK_*).
constexpr Named kNamed[] = {
    {"backspace", 0x08}, {"tab", 0x09},     {"enter", 0x0D},     {"return", 0x0D},   {"shift", 0x10},
    {"ctrl", 0x11},      {"control", 0x11}, {"alt", 0x12},       {"pause", 0x13},    {"capslock", 0x14},
    {"escape", 0x1B},    {"esc", 0x1B},     {"space", 0x20},     {"pageup", 0x21},   {"pagedown", 0x22},
    {"end", 0x23},       {"home", 0x24},    {"left", 0x25},      {"up", 0x26},       {"right", 0x27},
    {"down", 0x28},      {"insert", 0x2D},  {"delete", 0x2E},    {"lshift", 0xA0},   {"rshift", 0xA1},
    {"lctrl", 0xA2},     {"rctrl", 0xA3},   {"lalt", 0xA4},      {"ralt", 0xA5},     {"apps", 0x5D},
};

// A single letter or digit gives its uppercase character code: "a" gives 0x41 and "7" gives 0x37.
std::optional<uint8_t> KeyOf(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[0])));
  for (const Named &named : kNamed)
    if (name == named.name) return named.vk;
  // f1..f24 map to consecutive codes from 0x70, so "f4" gives 0x73; "f0" and "f25" fall through.
  // The length limit keeps stoi from overflowing.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return static_cast<uint8_t>(0x70 + number - 1);
  }
  // Exactly two hex digits after "0x"; 0x00 and 0xFF are refused.
  if (name.size() == 4 && name[0] == '0' && name[1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[2])) &&
      std::isxdigit(static_cast<unsigned char>(name[3]))) {
    const int code = std::stoi(name.substr(2), nullptr, 16);
    if (code >= 0x01 && code <= 0xFE) return static_cast<uint8_t>(code);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> ParseKeyChord(std::string_view chord) {
  constexpr size_t kMostKeys = 4;
  std::vector<uint8_t> keys;
  for (size_t start = 0;;) {
    const size_t plus = chord.find('+', start);
    const std::string_view part = chord.substr(start, plus == std::string_view::npos ? plus : plus - start);
    const std::optional<uint8_t> key = part.empty() ? std::nullopt : KeyOf(std::string(part));
    // The count is checked before the push, so a fifth key fails; an empty part, as in "ctrl++" or
    // a trailing '+', fails too.
    if (!key || keys.size() == kMostKeys) return std::nullopt;
    keys.push_back(*key);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return keys;
}

}  // namespace machine::tool
