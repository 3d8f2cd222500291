#pragma once
// Tiny instrument files written by hand, for tests of the conversion run,
// and generated samples of every format as their reader reads them.

#include <cstdint>
#include <string>
#include <vector>

#include "heightmap/filename.h"
#include "readers/readertable.h"
#include "testutil.h"
#include "tools/generators.h"

namespace rastelo::testing {

// An AFM text image: seven header lines, then each row's samples and a
// separator line.
inline void WriteAfm(const std::string& path, int columns, int rows,
                     const std::vector<std::string>& samples) {
  std::string text = "AFM image\r\nexported\r\nColumns: " + std::to_string(columns) +
                     "\r\nRows: " + std::to_string(rows) +
                     "\r\nX Size: 1E-6 m\r\nY Size: 5E-7 m\r\nZ Size: 1E-8 m\r\n";
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column)
      text += samples[static_cast<std::size_t>(row * columns + column)] + "\r\n";
    text += "\r\n";
  }
  WriteFile(path, text);
}

// A SCALA topography or count image `stem + extension` with its ".par".
inline void WriteScala(const std::string& stem, const std::string& extension, int columns, int rows,
                       const std::vector<std::int16_t>& samples) {
  WriteFile(stem + ".par",
            "Image Size in X: " + std::to_string(columns) +
                "\nImage Size in Y: " + std::to_string(rows) +
                "\nField X Size in nm: 500.0;[nm]\nField Y Size in nm: 250.0;[nm]\n");
  std::string bytes;
  for (std::int16_t sample : samples) {
    bytes += static_cast<char>(static_cast<std::uint16_t>(sample) >> 8);
    bytes += static_cast<char>(sample & 0xFF);
  }
  WriteFile(stem + extension, bytes);
}

// A SCAN pair: `folder/name.sca` (version 1.0) and `folder/name + "x".dat`.
inline std::string WriteScan(const std::string& stemWithoutLastChar, int columns, int rows,
                             const std::vector<std::uint16_t>& samples) {
  WriteFile(stemWithoutLastChar + ".sca", "SCAN\t1.0\r\nx\r\nx\r\ncomment\r\n" +
                                              std::to_string(columns) + " " + std::to_string(rows) +
                                              "\r\n5000 2500\r\n0 0\r\n");
  std::string bytes(6, '\0');
  for (std::uint16_t sample : samples) {
    bytes += static_cast<char>(sample & 0xFF);
    bytes += static_cast<char>(sample >> 8);
  }
  WriteFile(stemWithoutLastChar + "x.dat", bytes);
  return stemWithoutLastChar + "x.dat";
}

// A generated sample file and what its reader read of it.
struct ReadSample {
  std::string file;
  const ReaderEntry* reader = nullptr;  // none takes the file's extension
  LoadedRecord record;
  bool read = false;  // the reader read the file
};

// Writes a `columns` x `rows` sample of `generator`'s kind at `stem` and reads
// it with the reader its extension picks.
inline ReadSample GenerateAndRead(const gen::Generator& generator, const std::string& stem,
                                  std::int32_t columns, std::int32_t rows) {
  gen::SampleShape shape;
  shape.columns = columns;
  shape.rows = rows;
  ReadSample sample;
  sample.file = generator.generate(stem, shape);
  sample.reader = FindReaderOf(sample.file);
  if (sample.reader) try {
      sample.record = ReadWith(*sample.reader, {sample.file, {}}).record;
      sample.read = true;
    } catch (const CannotRead&) {
    }
  return sample;
}

}  // namespace rastelo::testing
