#pragma once
// Drawing of the viewer's scene with OpenGL 1.x into the current context:
// the surface display list (name 1), the lit scene under the viewer's camera,
// the axis captions, the title and the light marker. Needs a current
// compatibility-profile context and glutInit done once before.

#include <string>

#include "viewer/viewerstate.h"

namespace rastelo {

// Draws one frame into the current context, whose viewport the caller has set
// to (0, 0, viewWidth, viewHeight). Rebuilds display list 1 first when
// state.First is set, and clears First. While options.showTitle is set,
// titelwarn becomes "too long" when the title is wider than the view and
// empty otherwise; it is left alone while the title is off. Does not swap
// buffers: the caller does.
void PaintScene(ViewerState& state, const OverlayOptions& options, int viewWidth, int viewHeight,
                std::string& titelwarn);

// The view changed size: viewport and projection for a view at least 1 pixel
// high.
void ResizeView(int width, int height);

// Deletes display list 1 (the viewer window closes).
void DeleteSurfaceList();

}  // namespace rastelo
