#pragma once
// File names are bytes: most are UTF-8 today, but names from old instrument
// PCs are often Latin-1. Texts that show or record names decode the valid
// UTF-8 in them and treat every other byte on its own.

#include <cstddef>
#include <string_view>

namespace rastelo {

// The length of the valid UTF-8 sequence at the start of `bytes`, with its
// code point, or 0 when it starts with none (a stray continuation byte, an
// overlong form, a surrogate, a code point beyond U+10FFFF or a sequence cut
// short) or is empty.
std::size_t Utf8SequenceLength(std::string_view bytes, char32_t& codePoint);

// The length of the valid UTF-8 that `bytes` starts with: all of it when the
// whole text is valid UTF-8.
std::size_t ValidUtf8Prefix(std::string_view bytes);

}  // namespace rastelo
