// The machine's own JSON files (machine.json, fault plans), read and written
// with nlohmann's library: objects keep their key order, nesting is bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace machine {

using Json = nlohmann::ordered_json;

// Arrays and objects nest at most this deep; deeper text is refused.
inline constexpr int kJsonMaxDepth = 32;

// An object's member `key`, or null when it has none or is no object.
const Json *JsonMember(const Json &object, std::string_view key);

// nullopt with the reason and offset for malformed text, trailing text
// included.
std::optional<Json> ParseJson(std::string_view text, std::string *error);
// Indented by two spaces, one member or item per line.
std::string WriteJson(const Json &value);

// An object's member `key` as a whole number of 32 bits into `out`: true
// when it is one or is missing (`out` unchanged), else false with the reason.
bool ReadJsonCount(const Json &object, const char *key, uint32_t &out, std::string *error);

}  // namespace machine
