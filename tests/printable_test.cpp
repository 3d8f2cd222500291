// Names and texts quoted in messages: control bytes cannot drive the
// terminal, and the characters of a name stay readable.

#include <gtest/gtest.h>

#include <string>

#include "heightmap/errors.h"

namespace rastelo {
namespace {

// Runs a table of texts through Printable and compares bytes: control codes must come back as \xNN
// text, while UTF-8 characters and Latin-1 letters pass unchanged.
TEST(Printable, EscapesControlsAndKeepsTheCharactersOfAName) {
  struct Case {
    const char* what;
    // Literals are split where a hex digit follows an escape: \x9F directly before "e" would be
    // read as one longer escape.
    std::string text;
    // Limits the bytes kept, not the result: "abcdef" at 3 gives the six bytes "abc...". A
    // two-byte character straddling the limit is dropped whole; npos sets no limit.
    std::size_t maxBytes;
    // A 0x9F byte stays when it completes a character but is escaped when stray; a stray 0xBF,
    // outside the C1 range, stays.
    std::string shown;
  } cases[] = {
      {"ASCII", "/d/a.plt", std::string::npos, "/d/a.plt"},
      {"control bytes", "a\x1b[2J\x07\x7f", std::string::npos, "a\\x1B[2J\\x07\\x7F"},
      {"UTF-8",
       "Stra\xC3\x9F"
       "e \xC3\x84rger \xE2\x82\xAC \xF0\x9F\x94\xAC",
       std::string::npos,
       "Stra\xC3\x9F"
       "e \xC3\x84rger \xE2\x82\xAC \xF0\x9F\x94\xAC"},
      {"C1 control as UTF-8",
       "a\xC2\x9B"
       "2J",
       std::string::npos, "a\\xC2\\x9B2J"},
      {"C1 byte alone",
       "a\x9B"
       "2J",
       std::string::npos, "a\\x9B2J"},
      {"Latin-1", "lat\xE4 1.00 \xB5m", std::string::npos, "lat\xE4 1.00 \xB5m"},
      {"sequence cut short", "a\xC3", std::string::npos, "a\xC3"},
      {"stray continuation bytes", "\xC3\x9F\x9F\xBF", std::string::npos, "\xC3\x9F\\x9F\xBF"},
      {"cut short", "abcdef", 3, "abc..."},
      {"cut before a character", "ab\xC3\x9F", 3, "ab..."},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text, c.maxBytes), c.shown) << c.what;
}

}  // namespace
}  // namespace rastelo
