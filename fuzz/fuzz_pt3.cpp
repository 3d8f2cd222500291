// LoadPT3 on arbitrary bytes: it must return false, throw rastelo::Error or
// build a record that holds its sizes; anything else is a finding. Each
// input is read twice, the second time feeding lifetime sums with a small
// decay cube and binning, whose counts must then equal the count image's.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/scratchfiles.h"
#include "heightmap/errors.h"
#include "processing/photonsums.h"
#include "readers/loadpt3.h"
#include "readers/pt3layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader accepts images of up to 2^26 pixels; keep the fuzzer fast by
  // skipping headers that ask for more than 2^20 (4 MiB of counts).
  using namespace rastelo::pt3;
  if (size >= T_Special::PixY.offset + sizeof(std::int32_t)) {
    const std::int64_t pixels =
        std::int64_t{Get(data, T_Special::PixX)} * std::int64_t{Get(data, T_Special::PixY)};
    if (pixels > (std::int64_t{1} << 20)) return 0;
  }
  static rastelo::fuzz::ScratchFiles files("pt3");
  const std::string name = files.Write(".pt3", rastelo::fuzz::Bytes(data, size));

  rastelo::TSTPLong record;
  try {
    if (rastelo::LoadPT3(name, record)) {
      if (!record.HoldsItsSizes() || record.SizeX < 1 || record.SizeY < 1 ||
          record.Min > record.Max)
        std::abort();
    } else if (record.SizeX != 0 || !record.Data.empty()) {
      std::abort();  // a false result must leave the record untouched
    }
  } catch (const rastelo::Error&) {
  }

  rastelo::LifetimeOptions options;
  options.cubeBins = 3;
  options.binning = 2;
  rastelo::PhotonSums sums(options);
  rastelo::LoadHooks hooks;
  hooks.photons = &sums;
  rastelo::TSTPLong counted;
  try {
    if (rastelo::LoadPT3(name, counted, hooks)) {
      if (counted.Data != record.Data) std::abort();  // the sums change no count
      std::uint64_t image = 0, summed = 0, cube = 0;
      for (const std::int32_t count : counted.Data) image += static_cast<std::uint32_t>(count);
      for (std::size_t p = 0; p < static_cast<std::size_t>(sums.Columns()) * sums.Rows(); ++p)
        summed += sums.Count(p);
      for (const std::uint32_t count : sums.Cube()) cube += count;
      // Photons beyond the sync period are not summed; none more than counted.
      if (summed > image || cube != summed) std::abort();
    }
  } catch (const rastelo::Error&) {
  }
  return 0;
}
