#pragma once
// The parameter file read with an image (SCALA ".par", SCAN ".sca"). The
// readers name it with a lower-case extension; instrument PCs of the DOS era
// wrote whole names in upper case (RUN7.TF0 beside RUN7.PAR), which their
// case-blind file systems found under either spelling. Where no file of the
// lower-case name exists, the same name with its extension in upper case is
// taken instead. The usual spelling costs nothing extra; the other one
// costs one more look-up, made only when the first finds nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "heightmap/inputfile.h"

namespace rastelo {

// `name` with the part after its last '.' in upper case.
std::string WithUpperCaseExtension(std::string_view name);

// Opens the parameter file `name` or, where nothing has that name, its
// upper-case spelling; `name` becomes the spelling found. Nullopt when it
// cannot be opened: `whyNot`, if given, then says why.
std::optional<InputFile> OpenParameterFile(std::string& name, std::string* whyNot);

// The spelling of the parameter file `name` that OpenParameterFile would
// open: `name` unless only the upper-case spelling exists.
std::string ExistingParameterFile(const std::string& name);

// Every spelling of the parameter file `name` that a reader may open, now or
// once files come and go: `name` and its upper-case spelling (one where they
// are equal). A file written under any of them may become the parameters of
// the image, so no output may take one.
std::vector<std::string> ParameterFileSpellings(const std::string& name);

}  // namespace rastelo
