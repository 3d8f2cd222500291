#pragma once
// Reads a whole GWY file back for tests, as heightmap/gwylayout.h describes
// the generic layer: every object with every component, so that tests see
// what the readers pass over (graphs). Sizes are checked as it goes; a file
// that breaks the layout gives ok == false.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "heightmap/gwylayout.h"

namespace rastelo::testing {

struct GwyObject;

// One component: its type letter and the value that letter holds.
struct GwyValue {
  char type = 0;
  std::int64_t integer = 0;                         // b, c, i, q
  double number = 0;                                // d
  std::string text;                                 // s
  std::vector<double> numbers;                      // D
  std::vector<std::shared_ptr<GwyObject>> objects;  // o (one), O
};

struct GwyObject {
  std::string type;
  std::map<std::string, GwyValue> components;

  const GwyValue* Find(const std::string& name) const {
    const auto it = components.find(name);
    return it == components.end() ? nullptr : &it->second;
  }
  // The one object of an "o" component, or null.
  const GwyObject* Child(const std::string& name) const {
    const GwyValue* value = Find(name);
    return value && value->type == gwy::kObject ? value->objects.front().get() : nullptr;
  }
};

class GwyTreeReader {
 public:
  explicit GwyTreeReader(std::string_view bytes) : bytes_(bytes) {}

  // The top object of a file, or null when the file breaks the layout.
  std::shared_ptr<GwyObject> File() {
    if (!bytes_.starts_with(gwy::kMagic)) return nullptr;
    pos_ = gwy::kMagic.size();
    auto top = Object(bytes_.size(), 0);
    return ok_ && pos_ == bytes_.size() ? top : nullptr;
  }

 private:
  std::string Name(std::size_t end) {
    const std::size_t nul = bytes_.find('\0', pos_);
    if (nul == std::string_view::npos || nul >= end) return Fail(), std::string();
    std::string name(bytes_.substr(pos_, nul - pos_));
    pos_ = nul + 1;
    return name;
  }
  template <typename T>
  T Fixed(std::size_t end) {
    T value{};
    if (pos_ + sizeof(T) > end) return Fail(), value;
    std::memcpy(&value, bytes_.data() + pos_, sizeof(T));  // little-endian hosts
    pos_ += sizeof(T);
    return value;
  }
  void Fail() { ok_ = false; }

  std::shared_ptr<GwyObject> Object(std::size_t end, int depth) {
    auto object = std::make_shared<GwyObject>();
    if (depth > 16) return Fail(), object;
    object->type = Name(end);
    const std::uint32_t size = Fixed<std::uint32_t>(end);
    if (!ok_ || pos_ + size > end) return Fail(), object;
    const std::size_t objectEnd = pos_ + size;
    while (ok_ && pos_ < objectEnd) {
      const std::string name = Name(objectEnd);
      GwyValue value;
      value.type = Fixed<char>(objectEnd);
      switch (value.type) {
        case gwy::kBoolean:
        case gwy::kChar:
          value.integer = Fixed<std::uint8_t>(objectEnd);
          break;
        case gwy::kInt32:
          value.integer = Fixed<std::int32_t>(objectEnd);
          break;
        case gwy::kInt64:
          value.integer = Fixed<std::int64_t>(objectEnd);
          break;
        case gwy::kDouble:
          value.number = Fixed<double>(objectEnd);
          break;
        case gwy::kString:
          value.text = Name(objectEnd);
          break;
        case gwy::kObject:
          value.objects.push_back(Object(objectEnd, depth + 1));
          break;
        case gwy::kDoubleArray: {
          const std::uint32_t count = Fixed<std::uint32_t>(objectEnd);
          if (!ok_ || count > (objectEnd - pos_) / 8) return Fail(), object;
          for (std::uint32_t i = 0; i < count; ++i)
            value.numbers.push_back(Fixed<double>(objectEnd));
          break;
        }
        case gwy::kObjectArray: {
          const std::uint32_t count = Fixed<std::uint32_t>(objectEnd);
          for (std::uint32_t i = 0; ok_ && i < count; ++i)
            value.objects.push_back(Object(objectEnd, depth + 1));
          break;
        }
        default:
          return Fail(), object;  // not written by Rastelo
      }
      object->components[name] = std::move(value);
    }
    if (pos_ != objectEnd) Fail();
    return object;
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace rastelo::testing
