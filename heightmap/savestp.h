#pragma once
// Writers of WSxM STP files: a 19-line text header (20 of a levelled image)
// followed by the samples.

#include <cstdint>
#include <string>
#include <string_view>

#include "heightmap/record.h"
#include "heightmap/sampleextremes.h"

namespace rastelo {

// Each writer replaces the file `FileName` only when the whole file has been
// written; errors are raised and name the file.
void SaveSTP_Double(const std::string& FileName, const TSTPDouble& Data);
void SaveSTP_Word(const std::string& FileName, const TSTPWord& Data);
void SaveSTP_Long(const std::string& FileName, const TSTPLong& Data);
// A SCAN record, written exactly as SaveSTP_Word writes TakeOver(Data) (its
// unsigned samples as their signed bits), without a copy of the samples.
void SaveSTP_Word(const std::string& FileName, const TSCA& Data);

// A levelled image: the file of SaveSTP_Double with the line
// "    Levelling: STEPS" (stp::kLevelling) in the [Miscellaneous] section,
// saying which steps (processing/level.h) made its samples.
void SaveSTP_DoubleLevelled(const std::string& FileName, const TSTPDouble& Data,
                            std::string_view levelling);

// The same writers for samples that live elsewhere (a numpy array), laid out
// as in a record; the view's sizes are those of its samples.
void SaveSTP_Double(const std::string& FileName, const THeightMapView<double>& Data);
void SaveSTP_Word(const std::string& FileName, const THeightMapView<std::int16_t>& Data);
void SaveSTP_Word(const std::string& FileName, const THeightMapView<std::uint16_t>& Data);
void SaveSTP_Long(const std::string& FileName, const THeightMapView<std::int32_t>& Data);

// The same files for samples whose extremes are only guessed (`Data.Min` and
// `Data.Max`: say, those of an image as it was read, whose samples may have
// changed since): each writer finds the true extremes in its one pass over
// the samples and writes exactly the file the writer above writes given
// them. Where they take other room in the header than the guess, the samples
// are written a second time (the 32-bit writer needs no guess: its pass that
// chooses the width of the samples finds them). Each returns the extremes it
// found. The double writer writes nothing when a sample is not a finite
// number, whose range an STP file cannot state; `finite` in what it returns
// then says so.
SampleExtremes<double> SaveSTP_DoubleCheckingExtremes(const std::string& FileName,
                                                      const THeightMapView<double>& Data);
// Double samples that are values of `unit` (e.g. "ns"), not heights: the
// extents as the record's texts give them, the Z amplitude the samples'
// range in the unit ("3.99531 ns"), which WSxM and Gwyddion scale them to.
SampleExtremes<double> SaveSTP_ValuesCheckingExtremes(const std::string& FileName,
                                                      const THeightMapView<double>& Data,
                                                      std::string_view unit);
SampleExtremes<std::int16_t> SaveSTP_WordCheckingExtremes(const std::string& FileName,
                                                          const THeightMapView<std::int16_t>& Data);
SampleExtremes<std::uint16_t> SaveSTP_WordCheckingExtremes(
    const std::string& FileName, const THeightMapView<std::uint16_t>& Data);
SampleExtremes<std::int32_t> SaveSTP_LongCheckingExtremes(const std::string& FileName,
                                                          const THeightMapView<std::int32_t>& Data);

}  // namespace rastelo
