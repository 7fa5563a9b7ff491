// Errors travel as values: Result<T> holds a value or an Error, and an Error may wrap the
// error it was made from so callers can still tell what failed underneath.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tamsel {

// Who gave an error's number: the same integer means different things to errno, Win32, curl,
// libzip and FreeType, so a number is read only together with its domain. `cancel` is no
// system's: the user asked for the work to stop, which callers treat apart from a failure.
// `display`: the connection to the window system went away, which ends the program without
// being a fault of it.
enum class ErrorDomain { none, posix, windows, curl, zip, freetype, cancel, display };

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, ErrorDomain domain, int code)
      : message_(std::move(message)), domain_(domain), code_(code) {}

  // Work stopped because the user asked for it (a cancelled build): not a fault of anything.
  static Error cancelled(std::string message) { return Error(std::move(message), ErrorDomain::cancel, 0); }

  // "prefix" + the cause's message, keeping the cause reachable (the %w of our formats).
  static Error wrap(std::string prefix, Error cause) {
    Error e(std::move(prefix) + cause.message_, cause.domain_, cause.code_);
    e.cause_ = std::make_shared<Error>(std::move(cause));
    return e;
  }

  const std::string& message() const { return message_; }
  // The number the failing system or library gave (errno, GetLastError, CURLcode...) when one
  // is known, else 0; domain() says which of them it came from.
  int code() const { return code_; }
  ErrorDomain domain() const { return domain_; }
  const Error* cause() const { return cause_.get(); }
  // Whether the work was cancelled rather than failed (see cancelled); wrapping keeps it so.
  bool isCancel() const { return domain_ == ErrorDomain::cancel; }

  // The innermost error of the chain: what really went wrong.
  const Error& root() const {
    const Error* e = this;
    while (e->cause_) e = e->cause_.get();
    return *e;
  }

 private:
  std::string message_;
  ErrorDomain domain_ = ErrorDomain::none;
  int code_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// An operation that yields nothing but may fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}

  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *e_; }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace tamsel

// Passing a failure up unchanged. Macros because only a macro can return from the function
// that uses it; everything else stays a plain Result.
//
//   TAMSEL_TRY(out.setMode(mode));                          // a Status or any Result
//   TAMSEL_TRY_ASSIGN(auto file, InFile::open(path));       // binds the value on success
//
// TAMSEL_TRY_ASSIGN declares a variable, so it is a statement of its own: put it in braces
// under an if or a loop.
#define TAMSEL_TRY(...)                                               \
  do {                                                                \
    if (auto tamsel_try_result_ = (__VA_ARGS__); !tamsel_try_result_) \
      return tamsel_try_result_.error();                              \
  } while (0)

#define TAMSEL_TRY_ASSIGN(decl, ...) TAMSEL_TRY_ASSIGN_(TAMSEL_TRY_NAME_(__LINE__), decl, __VA_ARGS__)
#define TAMSEL_TRY_ASSIGN_(tmp, decl, ...) \
  auto tmp = (__VA_ARGS__);                \
  if (!tmp) return tmp.error();            \
  decl = std::move(tmp).value()
#define TAMSEL_TRY_NAME_(line) TAMSEL_TRY_JOIN_(tamsel_try_value_, line)
#define TAMSEL_TRY_JOIN_(a, b) a##b
