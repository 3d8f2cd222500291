#include "drawing/png.h"

#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/outputfile.h"
#include "processing/processors.h"

namespace rastelo {

namespace {

// libpng writes the PNG's structure (signature, header, chunks with their
// checksums); the image data is compressed here with ISA-L's igzip at its
// fastest level (about four times zlib's speed at level 1 on these pictures,
// and smaller), in strips of rows on all processors the process may use at once, as pigz does:
// each strip is a raw deflate stream ending on a byte boundary (a sync
// flush), so that the strips laid end to end are one deflate stream, and the
// checksum of the whole is combined from those of the strips (zlib). A map of
// a large image is written in a fraction of the time one compressing thread
// would take.

// Rows are filtered with "Sub" (each byte minus the one a pixel before),
// which suits the smooth colour runs of pictures of heights.
constexpr std::uint8_t kFilterSub = 1;
constexpr int kBytesPerPixel = 3;
// Below this many bytes of rows one strip is written: threads cost more.
constexpr std::size_t kParallelBytes = std::size_t{1} << 20;

struct Strip {
  int first = 0, end = 0;  // rows [first, end)
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;  // adler32 of nothing
  uLong length = 0;
  bool failed = false;
};

// Runs the compressor over its input (and, with a flush or at the end,
// until that is written), growing the output as it fills; false on failure.
bool Deflate(isal_zstream& z, std::vector<std::uint8_t>& out, std::size_t& used) {
  const std::uint32_t done = z.end_of_stream ? ZSTATE_END : ZSTATE_NEW_HDR;
  for (;;) {
    if (z.avail_out == 0) {
      out.resize(std::max<std::size_t>(out.size() * 3 / 2, std::size_t{1} << 18));
      z.next_out = out.data() + used;
      z.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(out.size() - used, 1u << 30));
    }
    const std::uint32_t room = z.avail_out, input = z.avail_in;
    if (isal_deflate(&z) != COMP_OK) return false;
    used += room - z.avail_out;
    const bool flushing = z.end_of_stream || z.flush != NO_FLUSH;
    if (z.avail_in == 0 && (!flushing || z.internal_state.state == done)) return true;
    if (z.avail_out != 0 && room == z.avail_out && input == z.avail_in) return false;  // stuck
  }
}

// Filters and deflates the rows of a strip. The last strip finishes the
// stream; the others end with a sync flush.
void DeflateStrip(const PixelLayout& layout, std::span<const std::uint8_t> pixels, bool last,
                  Strip& strip) {
  const std::size_t stride = std::size_t(layout.width) * std::size_t(layout.channels);
  std::vector<std::uint8_t> row(1 + std::size_t(layout.width) * kBytesPerPixel);
  std::vector<std::uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream z;
  isal_deflate_init(&z);
  z.level = 1;
  z.level_buf = levelBuffer.data();
  z.level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
  z.gzip_flag = IGZIP_DEFLATE;
  z.avail_out = 0;
  std::size_t used = 0;
  for (int y = strip.first; y < strip.end && !strip.failed; ++y) {
    const std::size_t from = layout.bottomUp ? std::size_t(layout.height - 1 - y) : std::size_t(y);
    const std::uint8_t* in = pixels.data() + from * stride;
    std::uint8_t* out = row.data() + 1;
    row[0] = kFilterSub;
    std::uint8_t previous[kBytesPerPixel] = {};
    for (int x = 0; x < layout.width; ++x, in += layout.channels, out += kBytesPerPixel)
      for (int c = 0; c < kBytesPerPixel; ++c) {
        out[c] = static_cast<std::uint8_t>(in[c] - previous[c]);
        previous[c] = in[c];
      }
    strip.adler = isal_adler32(static_cast<std::uint32_t>(strip.adler), row.data(), row.size());
    strip.length += static_cast<uLong>(row.size());
    z.next_in = row.data();
    z.avail_in = static_cast<std::uint32_t>(row.size());
    const bool end = y + 1 == strip.end;
    z.end_of_stream = end && last;
    z.flush = end && !last ? SYNC_FLUSH : NO_FLUSH;
    strip.failed = !Deflate(z, strip.deflated, used);
  }
  strip.deflated.resize(used);
}

// The zlib stream of the picture's filtered rows.
std::vector<std::uint8_t> Compress(const PixelLayout& layout,
                                   std::span<const std::uint8_t> pixels) {
  const std::size_t rowBytes = 1 + std::size_t(layout.width) * kBytesPerPixel;
  const unsigned processors = UsableProcessors();
  const int strips = rowBytes * std::size_t(layout.height) < kParallelBytes
                         ? 1
                         : static_cast<int>(std::min<unsigned>(
                               std::min(processors, 16u), static_cast<unsigned>(layout.height)));
  std::vector<Strip> parts(static_cast<std::size_t>(strips));
  for (int s = 0; s < strips; ++s) {
    parts[s].first = static_cast<int>(std::int64_t{layout.height} * s / strips);
    parts[s].end = static_cast<int>(std::int64_t{layout.height} * (s + 1) / strips);
  }
  {
    std::vector<std::jthread> workers;
    for (int s = 1; s < strips; ++s)
      workers.emplace_back(
          [&, s] { DeflateStrip(layout, pixels, s + 1 == strips, parts[std::size_t(s)]); });
    DeflateStrip(layout, pixels, strips == 1, parts[0]);
  }
  std::vector<std::uint8_t> stream = {0x78, 0x01};  // deflate, 32 KiB window, fastest
  uLong adler = 1;
  for (const Strip& part : parts) {
    if (part.failed) throw MemoryError("not enough memory to compress the picture");
    stream.insert(stream.end(), part.deflated.begin(), part.deflated.end());
    adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(std::uint8_t(adler >> shift));
  return stream;
}

// What the callbacks of libpng report back. libpng leaves a failed call by
// longjmp, which must not cross a C++ frame with something to destroy: the
// callbacks keep their exceptions here and the jump lands in PngChunks,
// whose frame holds only plain values.
struct Sink {
  OutputFile* file;
  std::exception_ptr error;
  char message[200];
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    sink->file->Write(data, length);
  } catch (...) {
    sink->error = std::current_exception();
    failed = true;
  }
  if (failed) png_error(png, "write failed");
}

void Flush(png_structp) {}

void OnError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Writes the signature, the header, the compressed rows as IDAT chunks and
// the end; false when libpng failed.
bool PngChunks(png_structp png, png_infop info, const PixelLayout& layout,
               const std::uint8_t* stream, std::size_t size) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
               static_cast<png_uint_32>(layout.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  static const png_byte kIdat[5] = "IDAT", kIend[5] = "IEND";
  for (std::size_t at = 0; at < size; at += kChunk)
    png_write_chunk(png, kIdat, stream + at, std::min(kChunk, size - at));
  png_write_chunk(png, kIend, nullptr, 0);
  return true;
}

}  // namespace

void WritePng(const std::string& fileName, const PixelLayout& layout,
              std::span<const std::uint8_t> pixels) {
  if (layout.width < 1 || layout.height < 1 || (layout.channels != 3 && layout.channels != 4))
    throw std::invalid_argument("a PNG picture needs positive sides and 3 or 4 channels");
  const std::size_t stride = std::size_t(layout.width) * std::size_t(layout.channels);
  if (pixels.size() != stride * std::size_t(layout.height))
    throw std::invalid_argument("the pixel buffer does not hold the picture");
  const std::vector<std::uint8_t> stream = Compress(layout, pixels);

  OutputFile file(fileName);
  Sink sink{&file, nullptr, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw MemoryError("not enough memory to write the picture \"" + Printable(fileName) + "\"");
  }
  png_set_write_fn(png, &sink, WriteBytes, Flush);
  const bool written = PngChunks(png, info, layout, stream.data(), stream.size());
  png_destroy_write_struct(&png, &info);
  if (sink.error) std::rethrow_exception(sink.error);
  if (!written)
    ThrowFileError(fileName, std::string("cannot write the PNG picture: ") + sink.message);
  file.Commit();
}

}  // namespace rastelo
