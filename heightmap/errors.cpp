#include "heightmap/errors.h"

namespace rastelo {

namespace {
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}
}  // namespace

void ThrowInvalidInteger(std::string_view text) {
  throw ConvertError(Quoted(text) + " is an invalid integer");
}

void ThrowInvalidFloat(std::string_view text) {
  throw ConvertError(Quoted(text) + " is an invalid float");
}

void ThrowFileError(std::string_view fileName, std::string_view problem) {
  throw Error(Quoted(fileName) + ": " + std::string(problem));
}

}  // namespace rastelo
