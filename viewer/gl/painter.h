#pragma once
// Drawing of the viewer's scene with OpenGL 1.x into the current context:
// the surface display list (name 1), the lit scene under the viewer's camera,
// the axis captions, the title and the light marker. Needs a current
// compatibility-profile context.

#include <string>

#include "viewer/viewerstate.h"

namespace rastelo {

// How much of the surface a frame draws. Coarse is for frames drawn while
// the user is turning, moving or relighting: images larger than 512 x 512
// are then drawn from a coarser grid; smaller ones are always drawn in full.
enum class SurfaceDetail { Full, Coarse };

// Draws one frame into the current context, whose viewport the caller has set
// to (0, 0, viewWidth, viewHeight). Rebuilds the display lists first when
// state.First is set, and clears First. While options.showTitle is set,
// titelwarn becomes "too long" when the title is wider than the view and
// empty otherwise; it is left alone while the title is off. Does not swap
// buffers: the caller does. A state without a positive Faktor (no file
// loaded yet) gives a white frame and keeps First.
void PaintScene(ViewerState& state, const OverlayOptions& options, int viewWidth, int viewHeight,
                std::string& titelwarn, SurfaceDetail detail = SurfaceDetail::Full);

// The view changed size: viewport and projection for a view at least 1 pixel
// high.
void ResizeView(int width, int height);

// Deletes the surface's display lists (the viewer window closes).
void DeleteSurfaceList();

}  // namespace rastelo
