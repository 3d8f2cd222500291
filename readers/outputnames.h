#pragma once
// How the outputs of an input are named: its STP file or text table, and its
// pictures. The conversion run, the batch, its plans and the viewer's "Save
// as BMP" all name files by these rules.

#include <string>
#include <string_view>

#include "heightmap/filename.h"
#include "readers/format.h"

namespace rastelo {

enum class OutputKind { STP, TXT };

// Where an entry's output goes, or an empty text when nothing is written for
// it (STP inputs and unknown kinds with "Save as STP").
std::string OutputName(const SplitFileName& split, DataKind kind, std::string_view savepath,
                       OutputKind outputKind);

// Where a file derived from an input goes (its pictures, --bmp, --png,
// --map, and its other outputs): beside the file or in `savepath`, named as
// its STP output with `suffix` (".bmp", ".png", ".map.png") in place of
// ".stp", so that the channels of one SCALA measurement keep files of their
// own (a.tf0 gives a.tf0.bmp). An STP file, which has no STP output, gives
// NAME.bmp. Empty for a file of no known kind.
std::string DerivedName(const std::string& file, std::string_view savepath,
                        std::string_view suffix);

}  // namespace rastelo
