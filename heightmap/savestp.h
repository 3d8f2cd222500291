#pragma once
// The writer of WSxM STP files: a 19-line text header (20 of a levelled
// image, heightmap/stplayout.h) followed by the samples. One template writes
// every sample kind of the record family; what differs between the kinds
// (the header's texts, the width of the samples) follows from the sample
// type, and what a caller may add to the header is in StpFacts.

#include <string>
#include <string_view>

#include "heightmap/record.h"
#include "heightmap/sampleextremes.h"

namespace rastelo {

// What a file states beyond the image's view.
struct StpFacts {
  // The view's `Min` and `Max` are only a guess (say, those of an image as
  // it was read, whose samples may have changed since): the writer finds the
  // true extremes in its one pass over the samples and writes exactly the
  // file it writes given them. Where they take other room in the header than
  // the guess, the samples are written a second time (counts need no guess:
  // the pass that chooses the width of their samples finds them). Double
  // samples that are not all finite numbers, whose range an STP file cannot
  // state, are then not written at all.
  bool extremesGuessed = false;
  // Double samples that are values of this unit (e.g. "ns"), not heights:
  // the extents as the view's texts give them, the Z amplitude the samples'
  // range in the unit ("3.99531 ns"), which WSxM and Gwyddion scale them to.
  // Empty for heights; only double samples may have one.
  std::string_view valueUnit;
  // The steps (processing/level.h) that made the samples, stated in the line
  // "    Levelling: STEPS" (stp::kLevelling) of the [Miscellaneous] section;
  // empty for an image as it was read.
  std::string_view levelling;

  // The same facts with one of them set, for a call's argument:
  // StpFacts().WithGuessedExtremes().WithValueUnit("ns").
  constexpr StpFacts WithGuessedExtremes() const {
    StpFacts facts = *this;
    facts.extremesGuessed = true;
    return facts;
  }
  constexpr StpFacts WithValueUnit(std::string_view unit) const {
    StpFacts facts = *this;
    facts.valueUnit = unit;
    return facts;
  }
  constexpr StpFacts WithLevelling(std::string_view steps) const {
    StpFacts facts = *this;
    facts.levelling = steps;
    return facts;
  }
};

// Writes `Data` as the STP file `FileName`, replacing that file only when
// the whole file has been written; errors are raised and name the file. By
// sample type:
//   double        heights in metres, "AFM" (XWert and YWert must be numbers
//                 of metres: a text that is not one fails before any file is
//                 touched), or values of `facts.valueUnit`; 8-byte samples.
//   std::int16_t  16-bit heights or raw values, "AFM".
//   std::uint16_t a SCAN image: its unsigned samples as their signed bits,
//                 exactly the file of TakeOver(Data), without a copy.
//   std::int32_t  counts, "STM": 16-bit samples where all of them fit, else
//                 doubles (counts beyond 16 bits would wrap; doubles hold
//                 every 32-bit count exactly and every STP reader knows them).
// Returns the extremes the file was written with: the view's, or with
// `facts.extremesGuessed` those found (whose `finite` is false when double
// samples were not written for a sample that is not a finite number).
template <RecordSample T>
SampleExtremes<T> WriteStp(const std::string& FileName, const THeightMapView<T>& Data,
                           const StpFacts& facts = {});
// A record, whose sizes are checked against its samples first.
template <RecordSample T>
SampleExtremes<T> WriteStp(const std::string& FileName, const THeightMap<T>& Data,
                           const StpFacts& facts = {});

// The writers of the four records under the original program's names (see
// the glossary of docs/architecture.md): each is the template above.
void SaveSTP_Double(const std::string& FileName, const TSTPDouble& Data);
void SaveSTP_Word(const std::string& FileName, const TSTPWord& Data);
void SaveSTP_Word(const std::string& FileName, const TSCA& Data);
void SaveSTP_Long(const std::string& FileName, const TSTPLong& Data);

}  // namespace rastelo
