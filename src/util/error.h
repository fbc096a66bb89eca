// Errors travel as values: every fallible operation returns a Result.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace lmr {

// An error with a message and, for the system's typed error (LmrError), a code that becomes
// the exit status. Copies share one identity, so a fixed error made once at start-up can be
// recognised with Is().
class Error {
 public:
  explicit Error(std::string message)
      : state_(std::make_shared<const State>(State{std::move(message), std::nullopt})) {}

  // An LmrError: its text is the code in decimal, ": " and the message.
  static Error WithCode(int code, std::string message) {
    Error e("");
    e.state_ = std::make_shared<const State>(State{std::move(message), code});
    return e;
  }

  // The inner message, without the code.
  const std::string& Message() const { return state_->message; }
  // What the user reads.
  std::string Text() const {
    if (!state_->code) return state_->message;
    return std::to_string(*state_->code) + ": " + state_->message;
  }
  bool HasCode() const { return state_->code.has_value(); }
  int Code() const { return state_->code.value_or(0); }
  // True when both are the very same error value (not merely equal texts).
  bool Is(const Error& other) const { return state_ == other.state_; }

 private:
  struct State {
    std::string message;
    std::optional<int> code;
  };
  std::shared_ptr<const State> state_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace lmr
