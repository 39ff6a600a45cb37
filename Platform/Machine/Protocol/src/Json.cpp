/*
 * Helpers over the Json type: member lookup that accepts non-objects, parsing that returns nullopt
 * and a reason instead of throwing and refuses nesting deeper than kJsonMaxDepth, indented
 * writing, and reading an optional unsigned 32-bit count.
 */
#include <machine/Json.h>

namespace machine {

const Json *JsonMember(const Json &object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<Json> ParseJson(std::string_view text, std::string *error) {
  bool tooDeep = false;
  // Runs at each parse event; once an object or array opens at the depth bound, every later call
  // returns false, and the result is refused after parsing.
  Json::parser_callback_t depthBound = [&tooDeep](int depth, Json::parse_event_t event, Json &) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kJsonMaxDepth)
      tooDeep = true;
    return !tooDeep;
  };
  try {
    Json value = Json::parse(text, depthBound);
    if (tooDeep) {
      *error = "nested too deeply";
      return std::nullopt;
    }
    return value;
  } catch (const Json::exception &e) {
    *error = tooDeep ? "nested too deeply" : e.what();
    return std::nullopt;
  }
}

std::string WriteJson(const Json &value) { return value.dump(2) + "\n"; }

bool ReadJsonCount(const Json &object, const char *key, uint32_t &out, std::string *error) {
  const Json *value = JsonMember(object, key);
  // An absent key succeeds and leaves out unchanged.
  if (!value) return true;
  bool whole = false;
  if (value->is_number_unsigned()) {
    whole = value->get<uint64_t>() <= 0xFFFFFFFFu;
  } else if (value->is_number_integer()) {
    whole = value->get<int64_t>() >= 0 && value->get<int64_t>() <= 0xFFFFFFFF;
  } else if (value->is_number_float()) {
    double number = value->get<double>();
    // A float counts only when it is integral and in range: 3.0 is accepted, while 3.5 and -1.0
    // are refused.
    whole = number >= 0 && number <= 0xFFFFFFFFu && number == static_cast<double>(static_cast<uint32_t>(number));
  }
  if (!whole) {
    *error = std::string("\"") + key + "\" is not a whole number";
    return false;
  }
  // A float is read through double, so 3.0 stores 3.
  out = static_cast<uint32_t>(value->is_number_float() ? value->get<double>() : value->get<uint64_t>());
  return true;
}

}  // namespace machine
