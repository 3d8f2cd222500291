#pragma once
// Checks of the command-line options that the programs share, as CLI11
// validators: a levelling (`--level STEPS`) and a colour range
// (`--range RANGE`) are parsed when the command line is read, so that a
// mistyped one is a usage error naming the option, before any file is read.

#include <CLI/CLI.hpp>
#include <string>

#include "heightmap/errors.h"
#include "processing/colourrange.h"
#include "processing/level.h"

namespace rastelo {

// The steps of a levelling, e.g. "plane,rows"; the message is the parser's.
inline CLI::Validator LevellingCheck() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        try {
          ParseLevelling(text);
          return {};
        } catch (const LevelSyntaxError& error) {
          return error.what();
        }
      },
      "STEPS");
}

// A colour range: full, robust or MIN:MAX; the message is the parser's.
inline CLI::Validator ColourRangeCheck() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        try {
          ParseColourRange(text);
          return {};
        } catch (const Error& error) {
          return error.what();
        }
      },
      "RANGE");
}

}  // namespace rastelo
