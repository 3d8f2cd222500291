// rastelo-thumbnailer: the thumbnails of instrument files for file managers,
// after the freedesktop thumbnailer convention
// (share/thumbnailers/rastelo.thumbnailer):
//
//   rastelo-thumbnailer -s SIZE INPUT OUTPUT
//
// writes the 2-D map of INPUT fitted into SIZE x SIZE pixels as the PNG
// OUTPUT: a height image levelled by the recommended recipe (so that a file
// manager shows the sample, not its tilt), an image of counts as it is, both
// in the robust colour range (--level and --range choose otherwise). File managers run thumbnailers
// in a sandbox without a display or a network, on whatever files a user browses: this needs
// neither, reads the file with the same readers as the converter, writes OUTPUT only when the
// thumbnail is complete, and keeps within limits of memory and time that no
// damaged file can break.

#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/batch.h"
#include "app/optionchecks.h"
#include "app/standardstreams.h"
#include "drawing/picturesize.h"
#include "drawing/png.h"
#include "heightmap/errors.h"
#include "heightmap/fileidentity.h"
#include "heightmap/filename.h"
#include "picture/map.h"
#include "readers/parameterfile.h"
#include "readers/readertable.h"

namespace {

// A thumbnail takes at most this much address space and processor time; a
// file that would need more gets no thumbnail. Enough for an image of 8192 x
// 8192 floating-point samples, or a PT3 file of some hundred million records.
constexpr rlim_t kAddressSpace = rlim_t{3} << 30;
constexpr rlim_t kProcessorSeconds = 60;

void Limit(int resource, rlim_t most) {
  struct rlimit limit {};
  if (getrlimit(resource, &limit) != 0) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < most) most = limit.rlim_max;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > most) {
    limit.rlim_cur = most;
    setrlimit(resource, &limit);
  }
}

// What the command line asks for.
struct Request {
  int size = 0;  // the thumbnail's largest side in pixels
  std::string input, output;
  rastelo::HeightLook look;  // levelling and colour range
};

// Reads the command line into `request`. Returns the exit status when the
// program is done (--help, --version, a usage error).
std::optional<int> ParseCommandLine(int argc, char** argv, Request& request) {
  CLI::App app(
      "Writes the thumbnail of a scanning-probe image file (the 2-D map of its image) as "
      "a PNG picture, for file managers.",
      "rastelo-thumbnailer");
  std::string sizeText = "128";
  const std::string sides = "1 to " + std::to_string(rastelo::kMaxPictureSide);
  app.add_option("-s,--size", sizeText,
                 "The thumbnail's largest side in pixels, " + sides + " (default 128)")
      ->option_text("SIZE")
      ->check(
          [&](const std::string& text) {
            return rastelo::ParsePictureSide(text) ? std::string()
                                                   : "must be a whole number from " + sides;
          },
          "SIZE");
  request.look = rastelo::ThumbnailLook();
  std::string levelText(rastelo::kRecommendedLevelling), rangeText = "robust";
  app.add_option("--level", levelText,
                 "Level height images by STEPS (default " +
                     std::string(rastelo::kRecommendedLevelling) + "; none shows them as read)")
      ->option_text("STEPS")
      ->check(rastelo::LevellingCheck());
  app.add_option("--range", rangeText,
                 "The heights the colours span: robust (default), full, or MIN:MAX")
      ->option_text("RANGE")
      ->check(rastelo::ColourRangeCheck());
  app.add_option("INPUT", request.input, "The file to show")->required();
  app.add_option("OUTPUT", request.output, "The PNG picture to write")->required();
  app.set_version_flag("--version", "rastelo-thumbnailer " RASTELO_VERSION,
                       "Print the version and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return "rastelo-thumbnailer: " + std::string(error.what()) +
           "\nRun with --help for more information.\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }
  request.size = *rastelo::ParsePictureSide(sizeText);
  request.look.level = rastelo::ParseLevelling(levelText);
  request.look.range = rastelo::ParseColourRange(rangeText);
  return std::nullopt;
}

// The file the thumbnail would take the place of among those it is made
// from: the file it shows, or the parameter file read with it by any
// spelling a reader may open; none when it replaces neither.
std::optional<std::string> ReplacedInput(const Request& request) {
  const std::string target = rastelo::FileIdentity(request.output);
  std::vector<std::string> madeFrom =
      rastelo::ParameterFileSpellings(rastelo::ParameterFileOf(request.input));
  madeFrom.insert(madeFrom.begin(), request.input);
  for (const std::string& read : madeFrom)
    if (rastelo::FileIdentity(read) == target) return read;
  return std::nullopt;
}

// Reads the input, draws its map and writes the PNG; throws with the reason
// when it cannot.
void WriteThumbnail(const Request& request) {
  rastelo::LoadHooks hooks;
  hooks.illegalChannels = [](std::uint64_t) {};  // a thumbnail says nothing about them
  rastelo::ReadResult read;
  try {
    read = rastelo::ReadByExtension({request.input, hooks});
  } catch (const rastelo::CannotRead& unreadable) {
    throw rastelo::Error(
        rastelo::CantReadText(rastelo::WithoutFileName(request.input, unreadable.reason())));
  }
  const rastelo::RgbImage image = rastelo::DrawThumbnail(std::move(read.record), *read.reader,
                                                         request.input, request.size, request.look);
  read.record = std::monostate{};
  rastelo::WritePng(request.output, {image.width, image.height, 3, false}, image.rgb);
}

}  // namespace

int main(int argc, char** argv) {
  if (!rastelo::EnsureStandardStreams()) return 1;
  Limit(RLIMIT_AS, kAddressSpace);
  Limit(RLIMIT_CPU, kProcessorSeconds);
  Request request;
  if (const std::optional<int> status = ParseCommandLine(argc, argv, request)) return *status;
  if (const std::optional<std::string> replaced = ReplacedInput(request)) {
    std::fprintf(stderr,
                 "rastelo-thumbnailer: the thumbnail \"%s\" would replace \"%s\", which it is "
                 "made from; nothing is written\n",
                 rastelo::Printable(request.output).c_str(), rastelo::Printable(*replaced).c_str());
    return 2;
  }
  const std::string input = rastelo::Printable(request.input);
  try {
    WriteThumbnail(request);
    return 0;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: error: not enough memory for a thumbnail\n", input.c_str());
  } catch (const std::exception& error) {
    // The line names the file first, and once.
    const std::string message =
        rastelo::Printable(rastelo::WithoutFileName(request.input, error.what()));
    std::fprintf(stderr, "%s: error: %s\n", input.c_str(), message.c_str());
  }
  return 1;
}
