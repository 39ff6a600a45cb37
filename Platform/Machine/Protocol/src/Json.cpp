#include <machine/Json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace machine {
namespace {

constexpr int kMaxDepth = 32;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Json> Document(std::string *error) {
    std::optional<Json> value = Value(0);
    SkipBlanks();
    if (value && at_ != text_.size()) value = Fail("unexpected text after the value");
    if (!value && error) *error = error_ + " at offset " + std::to_string(at_);
    return value;
  }

 private:
  std::nullopt_t Fail(const char *reason) {
    if (error_.empty()) error_ = reason;
    return std::nullopt;
  }

  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool Take(char c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<Json> Value(int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    SkipBlanks();
    if (at_ >= text_.size()) return Fail("value expected");
    char c = text_[at_];
    if (c == '{') return Object(depth);
    if (c == '[') return Array(depth);
    if (c == '"') {
      std::optional<std::string> text = StringText();
      if (!text) return std::nullopt;
      return Json::String(std::move(*text));
    }
    if (Word("true")) return Json::Boolean(true);
    if (Word("false")) return Json::Boolean(false);
    if (Word("null")) return Json{};
    return NumberValue();
  }

  std::optional<Json> NumberValue() {
    size_t start = at_;
    while (at_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos) ++at_;
    std::string digits(text_.substr(start, at_ - start));
    char *end = nullptr;
    double number = digits.empty() ? 0 : std::strtod(digits.c_str(), &end);
    if (digits.empty() || end != digits.c_str() + digits.size() || !std::isfinite(number))
      return Fail("malformed value");
    return Json::Number(number);
  }

  std::optional<std::string> StringText() {
    ++at_;
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) break;
      char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return Fail("short \\u escape");
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            char h = text_[at_++];
            unsigned digit = (h >= '0' && h <= '9')   ? h - '0'
                             : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                             : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                      : 16;
            if (digit == 16) return Fail("malformed \\u escape");
            code = code * 16 + digit;
          }
          if (code >= 0xD800 && code <= 0xDFFF) return Fail("surrogate in a \\u escape");
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
    if (at_ >= text_.size()) return Fail("unterminated string");
    ++at_;
    return out;
  }

  std::optional<Json> Array(int depth) {
    ++at_;
    Json array;
    array.kind = Json::Kind::Array;
    if (Take(']')) return array;
    do {
      std::optional<Json> item = Value(depth + 1);
      if (!item) return std::nullopt;
      array.items.push_back(std::move(*item));
    } while (Take(','));
    if (!Take(']')) return Fail("',' or ']' expected");
    return array;
  }

  std::optional<Json> Object(int depth) {
    ++at_;
    Json object;
    object.kind = Json::Kind::Object;
    if (Take('}')) return object;
    do {
      SkipBlanks();
      if (at_ >= text_.size() || text_[at_] != '"') return Fail("member name expected");
      std::optional<std::string> key = StringText();
      if (!key) return std::nullopt;
      if (!Take(':')) return Fail("':' expected");
      std::optional<Json> value = Value(depth + 1);
      if (!value) return std::nullopt;
      object.members.emplace_back(std::move(*key), std::move(*value));
    } while (Take(','));
    if (!Take('}')) return Fail("',' or '}' expected");
    return object;
  }

  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

void Quote(const std::string &text, std::string &out) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

void Write(const Json &value, int indent, std::string &out) {
  std::string inner(static_cast<size_t>(indent + 2), ' ');
  switch (value.kind) {
    case Json::Kind::Null:
      out += "null";
      break;
    case Json::Kind::Boolean:
      out += value.boolean ? "true" : "false";
      break;
    case Json::Kind::Number: {
      char number[32];
      std::snprintf(number, sizeof(number), "%.17g", value.number);
      out += number;
      break;
    }
    case Json::Kind::String:
      Quote(value.text, out);
      break;
    case Json::Kind::Array:
      out += '[';
      for (size_t i = 0; i < value.items.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += inner;
        Write(value.items[i], indent + 2, out);
      }
      if (!value.items.empty()) out += "\n" + std::string(static_cast<size_t>(indent), ' ');
      out += ']';
      break;
    case Json::Kind::Object:
      out += '{';
      for (size_t i = 0; i < value.members.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += inner;
        Quote(value.members[i].first, out);
        out += ": ";
        Write(value.members[i].second, indent + 2, out);
      }
      if (!value.members.empty()) out += "\n" + std::string(static_cast<size_t>(indent), ' ');
      out += '}';
      break;
  }
}

}  // namespace

const Json *Json::Member(std::string_view key) const {
  for (const auto &member : members)
    if (member.first == key) return &member.second;
  return nullptr;
}

Json Json::String(std::string text) {
  Json value;
  value.kind = Kind::String;
  value.text = std::move(text);
  return value;
}

Json Json::Number(double number) {
  Json value;
  value.kind = Kind::Number;
  value.number = number;
  return value;
}

Json Json::Boolean(bool flag) {
  Json value;
  value.kind = Kind::Boolean;
  value.boolean = flag;
  return value;
}

std::optional<Json> ParseJson(std::string_view text, std::string *error) { return Reader(text).Document(error); }

std::string WriteJson(const Json &value) {
  std::string out;
  Write(value, 0, out);
  out += '\n';
  return out;
}

bool ReadJsonCount(const Json &object, const char *key, uint32_t &out, std::string *error) {
  const Json *value = object.Member(key);
  if (!value) return true;
  if (value->kind != Json::Kind::Number || value->number < 0 || value->number > 0xFFFFFFFFu ||
      value->number != static_cast<double>(static_cast<uint32_t>(value->number))) {
    *error = std::string("\"") + key + "\" is not a whole number";
    return false;
  }
  out = static_cast<uint32_t>(value->number);
  return true;
}

}  // namespace machine
