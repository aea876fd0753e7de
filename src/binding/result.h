// binding/result.h: the value-or-error type every operation above the codec returns.
// Operations never throw; the binding layer turns an OpError into a JavaScript Error.
#pragma once

#include <node_api.h>

#include <string>
#include <utility>
#include <variant>

namespace binding {

struct OpError {
  napi_status status = napi_generic_failure;
  std::string message;
  napi_ref thrown = nullptr;  // only when a JavaScript exception was caught
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}        // NOLINT: implicit by design
  Result(OpError error) : v_(std::move(error)) {}  // NOLINT
  template <class U, class = std::enable_if_t<std::is_convertible_v<U, T> &&
                                              !std::is_same_v<std::decay_t<U>, T> &&
                                              !std::is_same_v<std::decay_t<U>, OpError>>>
  Result(U&& value) : v_(T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  OpError& error() { return std::get<1>(v_); }

 private:
  std::variant<T, OpError> v_;
};

using Done = Result<std::monostate>;
inline Done ok() { return std::monostate{}; }

inline OpError invalid_arg(std::string message) {
  return OpError{napi_invalid_arg, std::move(message), nullptr};
}
inline OpError generic_failure(std::string message) {
  return OpError{napi_generic_failure, std::move(message), nullptr};
}

// "Failed to convert u32 to u8"-style messages and others that embed a status name.
const char* status_name(napi_status status);

}  // namespace binding
