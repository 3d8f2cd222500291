#pragma once
// Serialised objects of Gwyddion's GWY files (heightmap/gwylayout.h), put
// together component by component, for the generator and the tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/gwylayout.h"

namespace rastelo::gen {

// Components of a serialised object.
class Components {
 public:
  void Name(std::string_view name, char type) {
    bytes_.append(name).push_back('\0');
    bytes_.push_back(type);
  }
  void Int(std::string_view name, std::int32_t value) {
    Name(name, gwy::kInt32);
    Raw(value);
  }
  void Double(std::string_view name, double value) {
    Name(name, gwy::kDouble);
    Raw(value);
  }
  void String(std::string_view name, std::string_view value) {
    Name(name, gwy::kString);
    bytes_.append(value).push_back('\0');
  }
  void Object(std::string_view name, std::string_view type, const Components& components) {
    Name(name, gwy::kObject);
    bytes_ += Serialised(type, components);
  }
  void Doubles(std::string_view name, const std::vector<double>& values) {
    Name(name, gwy::kDoubleArray);
    Raw(static_cast<std::uint32_t>(values.size()));
    for (double v : values) Raw(v);
  }
  // Any bytes, for damaged files.
  void Bytes(std::string_view bytes) { bytes_ += bytes; }
  // The object of these components: its type name, their size, them.
  static std::string Serialised(std::string_view type, const Components& components) {
    std::string object(type);
    object.push_back('\0');
    char size[4];
    StoreLE(size, static_cast<std::uint32_t>(components.bytes_.size()));
    object.append(size, 4);
    return object + components.bytes_;
  }

 private:
  template <typename T>
  void Raw(T value) {
    char raw[sizeof(T)];
    StoreLE(raw, value);
    bytes_.append(raw, sizeof raw);
  }
  std::string bytes_;
};

}  // namespace rastelo::gen
