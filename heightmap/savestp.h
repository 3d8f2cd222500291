#pragma once
// Writers of WSxM STP files: a 19-line text header followed by the samples.

#include <cstdint>
#include <string>

#include "heightmap/record.h"

namespace rastelo {

// Each writer replaces the file `FileName` only when the whole file has been
// written; errors are raised and name the file.
void SaveSTP_Double(const std::string& FileName, const TSTPDouble& Data);
void SaveSTP_Word(const std::string& FileName, const TSTPWord& Data);
void SaveSTP_Long(const std::string& FileName, const TSTPLong& Data);
// A SCAN record, written exactly as SaveSTP_Word writes TakeOver(Data) (its
// unsigned samples as their signed bits), without a copy of the samples.
void SaveSTP_Word(const std::string& FileName, const TSCA& Data);

// The same writers for samples that live elsewhere (a numpy array), laid out
// as in a record; the view's sizes are those of its samples.
void SaveSTP_Double(const std::string& FileName, const THeightMapView<double>& Data);
void SaveSTP_Word(const std::string& FileName, const THeightMapView<std::int16_t>& Data);
void SaveSTP_Word(const std::string& FileName, const THeightMapView<std::uint16_t>& Data);
void SaveSTP_Long(const std::string& FileName, const THeightMapView<std::int32_t>& Data);

}  // namespace rastelo
