// The one family of exceptions the framework throws for programming errors and
// impossible states. Messages read "kind : detail : function : file : Line n".
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include <windows.h>

namespace VN {

// Lets one handler catch every framework exception, whatever its standard base.
struct ExceptionBase {
  virtual ~ExceptionBase() = default;
  virtual const char *What() const;
};

class FailedResultException : public std::exception {
 public:
  explicit FailedResultException(const char *message) : m_message(message) {}
  explicit FailedResultException(const std::string &message) : m_message(message) {}
  const char *what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

template <class T>
class Exception : public T, public ExceptionBase {
 public:
  explicit Exception(const char *message) : T(message) {}
  explicit Exception(const std::string &message) : T(message) {}
  Exception(const Exception &) = default;
  ~Exception() override = default;
};

// Keeps the standard message instead of the five-part form.
template <>
class Exception<std::bad_alloc> : public std::bad_alloc, public ExceptionBase {
 public:
  Exception() = default;
  Exception(const Exception &) = default;
  ~Exception() override = default;
  const char *what() const noexcept override { return "bad allocation"; }
};

// The kind word that opens the message of each exception type.
template <class T>
inline constexpr const char *kExceptionKind = nullptr;
template <>
inline constexpr const char *kExceptionKind<std::logic_error> = "Logic Error";
template <>
inline constexpr const char *kExceptionKind<std::runtime_error> = "Runtime Error";
template <>
inline constexpr const char *kExceptionKind<std::out_of_range> = "Out of Range";
template <>
inline constexpr const char *kExceptionKind<std::domain_error> = "Domain Error";
template <>
inline constexpr const char *kExceptionKind<std::invalid_argument> = "Invalid Argument";
template <>
inline constexpr const char *kExceptionKind<FailedResultException> = "Failed Result";

// "VNRESULT = " and the code as unsigned upper-case hexadecimal.
std::string ResultCodeText(HRESULT code);

// Joins the parts with " : "; an empty detail is left out with its separator.
std::string ExceptionMessage(const char *kind, const std::string &detail, const std::string &function, const char *file,
                             int line);

template <class T>
[[noreturn]] void ThrowException(const std::string &detail, const std::string &function, const char *file, int line) {
  static_assert(kExceptionKind<T> != nullptr, "not an exception type of the framework");
  throw Exception<T>(ExceptionMessage(kExceptionKind<T>, detail, function, file, line));
}

[[noreturn]] void ThrowFailedResult(HRESULT code, const std::string &function, const char *file, int line);

}  // namespace VN
