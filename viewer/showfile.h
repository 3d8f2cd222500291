#pragma once
// The viewer's file loader, without the window: reads one file with the
// reader of its extension (readers/readertable.h) and turns it into what the
// viewer shows, the normalised height matrix with its axis texts and height
// factor. The viewer commits the result to its state only when the whole
// load succeeded, so a failed load never mixes the old surface with the new
// file's name.

#include <optional>
#include <string>

#include "heightmap/record.h"
#include "processing/level.h"
#include "readers/loadhooks.h"
#include "readers/readertable.h"
#include "viewer/viewerstate.h"

namespace rastelo {

struct ViewerImage {
  TSINGLE Matrix;  // Matrix(x, y) in 0..1 for x = 1..MXSize, y = 1..MYSize
  std::int32_t MXSize = 0;
  std::int32_t MYSize = 0;
  std::string XScale, YScale, ZScale;
  float Faktor = kDefaultFaktor;  // > 0 and finite
};

// Reads `fileName` and normalises it. Nullopt when its extension is in no row
// of the reader table or its reader could not read it at all (e.g. a missing
// parameter file, or a file that is no PT3 image). Reader errors and
// unreadable AFM extents are thrown. A reader that read no sample gives an
// empty matrix.
//
// With `level` steps, a height image is shown levelled (processing/level.h),
// its Z caption the range of the levelled heights; images of counts (the
// reader's kind Long) only with `levelCounts`.
std::optional<ViewerImage> LoadViewerImage(const std::string& fileName, const LoadHooks& hooks,
                                           const Levelling& level = {}, bool levelCounts = false);

// Normalises a record into `matrix` (made anew here): (sample - Min) /
// (Max - Min), integer differences formed exactly and unsigned samples
// without sign, as Single. A range of 0 (an image of one level, or one
// without any number) divides by 1 instead, so a flat image lies flat on the
// floor rather than dividing by zero. Floating-point samples that are no
// finite number (NaN, +-Inf) become NaN, a hole in the surface, and stay out
// of the range: Min and Max are then those of the finite samples, and so
// are the height caption and factor of an AFM image.
//
// 16-bit samples are kept as they are, with the height of each of their
// 65536 values (TSINGLE::TakeSamples): taken over from a record passed as
// an rvalue, copied from any other. Wider samples become Singles.
template <typename T>
void NormaliseInto(const THeightMap<T>& record, TSINGLE& matrix);
template <typename T>
void NormaliseInto(THeightMap<T>&& record, TSINGLE& matrix);

}  // namespace rastelo
