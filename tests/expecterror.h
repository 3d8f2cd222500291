#pragma once
// Checks of an expected error, for GoogleTest programs.
//
// `ExpectError<E>(action, {fragments...})` runs `action` and fails the test,
// at the caller's line, when it raises nothing, raises an error that is not
// an E, or raises an E whose message lacks one of the fragments (a fragment
// is often the name of the file the message must name). It returns the
// message for further checks, or "" when no E came.
//
// `CatchError<E>(action)` is the same check without fragments; it returns a
// copy of the error as an E (nullopt when none came), for checks of fields
// other than the message.
//
// A second type, `ExpectError<Error, ConvertError>`, names a kind of E that
// does not count: an Error, but not a ConvertError.
//
// Kept apart from testutil.h, which the Qt Test programs include without
// GoogleTest.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "heightmap/errors.h"

namespace rastelo::testing {

namespace expecterror_detail {

// The readable C++ name of a type, e.g. "rastelo::MemoryError".
inline std::string TypeName(const std::type_info& type) {
  const char* mangled = type.name();
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(mangled, nullptr, nullptr, nullptr), std::free);
  return readable ? readable.get() : mangled;
}

}  // namespace expecterror_detail

template <typename E = Error, typename Unwanted = void, typename Action>
std::optional<E> CatchError(Action&& action,
                            std::source_location where = std::source_location::current()) {
  static_assert(std::is_base_of_v<std::exception, E>);
  try {
    action();
  } catch (const E& error) {
    if constexpr (!std::is_void_v<Unwanted>) {
      if (dynamic_cast<const Unwanted*>(&error) != nullptr) {
        ADD_FAILURE_AT(where.file_name(), where.line())
            << "expected an error that is not a " << expecterror_detail::TypeName(typeid(Unwanted))
            << ", got a " << expecterror_detail::TypeName(typeid(error)) << ": " << error.what();
        return std::nullopt;
      }
    }
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE_AT(where.file_name(), where.line())
        << "expected a " << expecterror_detail::TypeName(typeid(E)) << ", got a "
        << expecterror_detail::TypeName(typeid(other)) << ": " << other.what();
    return std::nullopt;
  }
  ADD_FAILURE_AT(where.file_name(), where.line())
      << "expected a " << expecterror_detail::TypeName(typeid(E)) << ", got no error";
  return std::nullopt;
}

template <typename E = Error, typename Unwanted = void, typename Action>
std::string ExpectError(Action&& action, std::initializer_list<std::string_view> fragments = {},
                        std::source_location where = std::source_location::current()) {
  const std::optional<E> error = CatchError<E, Unwanted>(std::forward<Action>(action), where);
  if (!error) return "";
  const std::string message = error->what();
  for (std::string_view fragment : fragments) {
    if (message.find(fragment) == std::string::npos)
      ADD_FAILURE_AT(where.file_name(), where.line())
          << "the error message lacks \"" << fragment << "\": " << message;
  }
  return message;
}

}  // namespace rastelo::testing
