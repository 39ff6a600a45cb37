// A small JSON reader and writer for the machine's own files (machine.json):
// objects keep their key order, numbers are doubles, nesting is bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace machine {

struct JsonMember;

struct Json {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<JsonMember> members;

  const Json *Member(std::string_view key) const;

  static Json String(std::string text);
  static Json Number(double number);
  static Json Boolean(bool value);
};

// One member of an object. A named pair rather than std::pair, which may not
// hold the still incomplete Json.
struct JsonMember {
  JsonMember(std::string key, Json value) : first(std::move(key)), second(std::move(value)) {}
  std::string first;
  Json second;
};

// nullopt with the reason and offset for malformed text, trailing text
// included.
std::optional<Json> ParseJson(std::string_view text, std::string *error);
// Indented by two spaces, one member or item per line.
std::string WriteJson(const Json &value);

// An object's member `key` as a whole number of 32 bits into `out`: true
// when it is one or is missing (`out` unchanged), else false with the reason.
bool ReadJsonCount(const Json &object, const char *key, uint32_t &out, std::string *error);

}  // namespace machine
