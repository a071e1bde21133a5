#pragma once
// Status and Result<T>: expected failures as values.
//
// A Status is OK or carries a code and a message meant for the user (already
// composed by the layer that knows what went wrong: file, record, offset).
// Result<T> holds either a T or a failed Status. Both are cheap to move.
// Thread-safety: plain values, no shared state.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tabula {

enum class ErrorCode {
  Ok = 0,
  NotFound,       // file, alias, field, tag, key...
  InvalidArgument,
  Syntax,         // an expression or command that does not parse
  Type,           // operand or value of the wrong type
  Corrupt,        // a damaged file
  Io,             // the operating system refused a read or write
  ReadOnly,       // write to a file opened for reading only
  Exists,         // a file or name that is already there
  Unsupported,
  Cancelled,      // the user interrupted
  Remote,         // a server or driver reported an error
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status ok() { return {}; }
  static Status error(ErrorCode code, std::string message, int number = 0) {
    Status s;
    s.m_code = code;
    s.m_message = std::move(message);
    s.m_number = number;
    return s;
  }

  bool isOk() const { return m_code == ErrorCode::Ok; }
  explicit operator bool() const { return isOk(); }
  ErrorCode code() const { return m_code; }
  // The text for the user; empty when OK.
  const std::string& message() const { return m_message; }
  // An error number where the source has one (platform error numbers,
  // driver error numbers); 0 otherwise.
  int number() const { return m_number; }

 private:
  ErrorCode m_code = ErrorCode::Ok;
  std::string m_message;
  int m_number = 0;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_data(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : m_data(std::move(status)) {  // NOLINT
    assert(!std::get<Status>(m_data).isOk());
  }

  bool isOk() const { return std::holds_alternative<T>(m_data); }
  explicit operator bool() const { return isOk(); }

  // REQUIRES: isOk()
  T& value() & { return std::get<T>(m_data); }
  const T& value() const& { return std::get<T>(m_data); }
  T&& value() && { return std::get<T>(std::move(m_data)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // OK status when a value is held.
  Status status() const { return isOk() ? Status::ok() : std::get<Status>(m_data); }

 private:
  std::variant<T, Status> m_data;
};

}  // namespace tabula
