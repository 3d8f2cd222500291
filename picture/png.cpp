#include "picture/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/outputfile.h"

namespace rastelo {

namespace {

// What the callbacks of libpng report back. libpng leaves a failed call by
// longjmp, which must not cross a C++ frame with something to destroy: the
// callbacks keep their exceptions here and the jump lands in PngRows, whose
// frame holds only plain values.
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

// Writes the header, the rows and the end; false when libpng failed.
bool PngRows(png_structp png, png_infop info, const PixelLayout& layout, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
               static_cast<png_uint_32>(layout.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Pictures of measurements are drawn by the thousand: the fastest level of
  // compression with one cheap filter costs a fraction of the default's
  // time, and the files stay far smaller than a BMP.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  if (layout.channels == 4) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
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
  std::vector<png_bytep> rows(static_cast<std::size_t>(layout.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const std::size_t from = layout.bottomUp ? rows.size() - 1 - y : y;
    rows[y] = const_cast<png_bytep>(pixels.data() + from * stride);
  }

  OutputFile file(fileName);
  Sink sink{&file, nullptr, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw MemoryError("not enough memory to write the picture \"" + Printable(fileName) + "\"");
  }
  png_set_write_fn(png, &sink, WriteBytes, Flush);
  const bool written = PngRows(png, info, layout, rows.data());
  png_destroy_write_struct(&png, &info);
  if (sink.error) std::rethrow_exception(sink.error);
  if (!written)
    ThrowFileError(fileName, std::string("cannot write the PNG picture: ") + sink.message);
  file.Commit();
}

}  // namespace rastelo
