// Debug streams: standard output streams whose text goes out in pieces of at
// most 1023 characters at every flush, to the debugger or the UDP log (where
// DebugConsole::Deliver sends it). Wide text goes out as UTF-16, so its
// limit counts UTF-16 units, and a piece never ends inside a surrogate pair.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

namespace VN {

// Sends one piece of flushed text (narrow, or wide as the stream holds it).
void DeliverDebugText(const std::string &text);
void DeliverDebugText(const std::wstring &text);

template <class C, class Traits = std::char_traits<C>>
class basic_debugbuf : public std::basic_stringbuf<C, Traits> {
 public:
  using int_type = typename Traits::int_type;
  static constexpr std::streamsize kMaxPending = 1023;

  ~basic_debugbuf() override {
    if (!m_pending.empty()) sync();
  }

 protected:
  std::streamsize xsputn(const C *text, std::streamsize count) override {
    if (count <= 0) return 0;
    for (std::streamsize i = 0; i < count; ++i) {
      const std::streamsize units = DeliveredUnits(text[i]);
      if (m_pendingUnits + units > kMaxPending) sync();
      m_pending.push_back(text[i]);
      m_pendingUnits += units;
    }
    return count;
  }

  // Single characters (std::endl's new line) take the same path as text;
  // the string buffer's own put area is never used.
  int_type overflow(int_type character) override {
    if (Traits::eq_int_type(character, Traits::eof())) return Traits::not_eof(character);
    C one = Traits::to_char_type(character);
    xsputn(&one, 1);
    return character;
  }

  int sync() override {
    DeliverDebugText(m_pending);
    m_pending.clear();
    m_pendingUnits = 0;
    return 0;
  }

 private:
  // A wide character outside the basic plane is delivered as two UTF-16
  // units; anything else (what is no character becomes U+FFFD) as one.
  static std::streamsize DeliveredUnits(C c) {
    if constexpr (sizeof(C) >= 4) {
      const auto value = static_cast<uint32_t>(c);
      return value >= 0x10000 && value <= 0x10FFFF ? 2 : 1;
    } else {
      return 1;
    }
  }

  std::basic_string<C, Traits> m_pending;
  std::streamsize m_pendingUnits = 0;
};

// An output stream that owns its debug buffer.
template <class C, class Traits = std::char_traits<C>>
class basic_dostream : public std::basic_ostream<C, Traits> {
 public:
  basic_dostream() : std::basic_ostream<C, Traits>(nullptr), m_buffer(new basic_debugbuf<C, Traits>) {
    this->init(m_buffer);
  }
  ~basic_dostream() override { delete m_buffer; }
  basic_dostream(const basic_dostream &) = delete;
  basic_dostream &operator=(const basic_dostream &) = delete;

 private:
  basic_debugbuf<C, Traits> *m_buffer;
};

}  // namespace VN
