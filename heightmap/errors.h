#pragma once
// Errors raised by readers and writers. The message is what the user sees.
//
// Texts taken from a file or a file name are made printable before they go
// into a message: control bytes (and the C1 controls 0x80-0x9F, which some
// terminals obey as well) are shown as \xNN, so a damaged file cannot send a
// terminal escape codes, and text quoted from a file is cut to a short
// length, so it cannot flood the screen.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rastelo {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A text that should have been a number, e.g. "12a" is an invalid integer.
struct ConvertError : Error {
  using Error::Error;
};

// Not enough memory for an image. Raised instead of a bare std::bad_alloc,
// with the image size that was asked for, so that a run can say what failed
// and try the file again when more memory is free.
struct MemoryError : Error {
  using Error::Error;
};

// How many bytes of a text quoted from a file a message shows.
inline constexpr std::size_t kQuotedTextLength = 60;

// `text` with control bytes escaped as \xNN (C1 controls too, as UTF-8
// characters or as single bytes), cut after `maxBytes` bytes ("..." marks
// the cut). The characters of valid UTF-8 stay as they are, and so do the
// other bytes of a Latin-1 name.
std::string Printable(std::string_view text, std::size_t maxBytes = std::string_view::npos);

// Text from a file, in double quotes, made printable and cut short.
std::string QuotedFileText(std::string_view text);

[[noreturn]] void ThrowInvalidInteger(std::string_view text);
[[noreturn]] void ThrowInvalidFloat(std::string_view text);

// A file that cannot be opened, read or written, or whose contents are not
// what its format promises. The message is the path in quotes and the problem.
[[noreturn]] void ThrowFileError(std::string_view fileName, std::string_view problem);
// The message of that error, for reports that are not raised.
std::string FileProblem(std::string_view fileName, std::string_view problem);

// The message of an error about `fileName` for a reader of it: the name,
// made printable, ": " and the message, from which a name that the message
// already starts with (quoted, as FileProblem writes it) is taken off, so
// that the name stands once: "d/a.plt: cannot open the file: ...".
std::string AboutFile(std::string_view fileName, std::string_view message);
// `message` without the quoted name of `fileName` it may start with, for a
// line or a caller that names the file itself.
std::string_view WithoutFileName(std::string_view fileName, std::string_view message);

// A MemoryError for an image of columns x rows samples of `sampleBytes` each.
[[noreturn]] void ThrowImageMemoryError(std::int64_t columns, std::int64_t rows,
                                        std::size_t sampleBytes);

}  // namespace rastelo
