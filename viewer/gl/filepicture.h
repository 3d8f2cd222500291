#pragma once
// The picture of a file as the viewer window first shows it: the file loaded
// by the window's own behaviour (ViewerController, so loader, defaults and
// controls are the window's), drawn by the window's painter into an
// offscreen view and saved as the window's "Save as BMP" saves it.

#include <string>

#include "viewer/gl/offscreen.h"

namespace rastelo {

// Draws `fileName` at the viewer's defaults into `view` (made current here on
// the calling thread, and released again) and writes the picture to
// `pictureName`, which appears only when complete. Throws rastelo::Error with
// the viewer's message when the file cannot be shown ("Cant read file" when
// its reader could not read it), and a file error when the picture cannot be
// written.
void SaveFilePicture(OffscreenView& view, const std::string& fileName,
                     const std::string& pictureName);

}  // namespace rastelo
