#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace quorvel {

// Why something could not be done, in words for the user.
struct Failure {
  std::string message;
};

inline Failure Fail(std::string message) { return Failure{std::move(message)}; }

// A value, or the failure that took its place. Which of the two it holds is
// its own state, not read off the message, so an empty message is still a
// failure; asking a failure for its value, or a success for its message, is
// a fault of the caller and ends the program.
template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : _state(std::in_place_index<0>, std::move(value)) {}            // NOLINT: a value is a success
  Result(Failure failure) : _state(std::in_place_index<1>, std::move(failure)) {}  // NOLINT: likewise a failure

  bool Ok() const { return _state.index() == 0; }
  explicit operator bool() const { return Ok(); }

  const T& Value() const& { return *Checked(std::get_if<0>(&_state)); }
  T& Value() & { return *Checked(std::get_if<0>(&_state)); }
  T&& Value() && { return std::move(*Checked(std::get_if<0>(&_state))); }
  const std::string& Error() const { return Checked(std::get_if<1>(&_state))->message; }
  // The failure as it is, to pass on from a function of another result type.
  Failure Failed() const { return *Checked(std::get_if<1>(&_state)); }

 private:
  template <class P>
  static P* Checked(P* pointer) {
    if (pointer == nullptr) std::abort();
    return pointer;
  }

  std::variant<T, Failure> _state;
};

// Done, or the failure that stopped it.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : _failed(true), _failure(std::move(failure)) {}  // NOLINT: a failure converts

  bool Ok() const { return !_failed; }
  explicit operator bool() const { return Ok(); }

  const std::string& Error() const {
    if (!_failed) std::abort();
    return _failure.message;
  }
  Failure Failed() const {
    if (!_failed) std::abort();
    return _failure;
  }

 private:
  bool _failed = false;
  Failure _failure;
};

}  // namespace quorvel
