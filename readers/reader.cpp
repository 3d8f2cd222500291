/*
 * Turns a reader's reason into the text and exception that report it.
 */
#include "readers/reader.h"

namespace rastelo {

std::string CantReadText(std::string_view reason) {
  std::string text(kCantReadFile);
  if (!reason.empty()) text.append(": ").append(reason);
  return text;
}

// The base initialises first, so `reason` is read before it is moved from.
CannotRead::CannotRead(std::string reason)
    : Error(CantReadText(reason)), reason_(std::move(reason)) {}

}  // namespace rastelo
