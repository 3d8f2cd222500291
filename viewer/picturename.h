#pragma once
// The picture that "Save as BMP" proposes for the shown file, and the names
// a picture is never saved under.
//
// The proposal follows the rule of rastelo-convert --bmp (DerivedName in
// readers/outputnames.h): beside the file, named as its STP output with ".bmp", so
// that the channels of one measurement keep pictures of their own (a.tf0
// gives a.tf0.bmp, a.tb0 a.tb0.bmp, a.plt and a.stp a.bmp).

#include <string>
#include <string_view>
#include <vector>

namespace rastelo {

std::string ProposePictureName(const std::string& fileName);

// Why no picture may be written as `target`, or an empty text when one may:
// a picture never replaces a file of the list (`listed`, however the paths
// are spelt), and is never saved under a name of a kind Rastelo reads (an
// input or a parameter file, by its extension in any case), so that a
// measurement is never lost to a picture. The text names `target` once.
std::string PictureRefusal(const std::string& target, const std::vector<std::string>& listed);

}  // namespace rastelo
