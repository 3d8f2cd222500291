#pragma once
// Drawing of the viewer's scene with OpenGL into the current context: the lit
// surface under the viewer's camera, its walls, plate and axes, the axis
// captions, the title and the light marker. The painter only reads the
// viewer's state; the surface comes from vertex buffers (SurfaceBuffers)
// that the caller keeps for its context. Needs a current compatibility
// context with vertex buffer objects (OpenGL 2.1).

#include <cstdint>

#include "viewer/gl/surfacebuffers.h"
#include "viewer/viewerstate.h"

namespace rastelo {

// Draws one whole frame into the current framebuffer, whose viewport the
// caller has set to (0, 0, viewWidth, viewHeight): the surface from its
// level `level` (0: the finest), built first into `surface` when that does
// not hold it yet. A level whose memory is refused is replaced by the next
// coarser one; when none can be built, throws a MemoryError. Does not swap
// buffers. A state without a positive, finite Faktor (no file loaded yet)
// gives a white frame.
TitleFit PaintScene(const ViewerState& state, const OverlayOptions& options, int viewWidth,
                    int viewHeight, SurfaceBuffers& surface, std::int32_t level = 0);

// The same frame in pieces, for a window that must keep answering while a
// large surface is drawn: ClearScene, then PaintSurfaceSpans for consecutive
// runs of the spans of one level (SurfaceGrid::Spans), then
// PaintRimAndOverlay. Each piece sets up camera and light itself, so other
// drawing may come in between.
void ClearScene();
void PaintSurfaceSpans(const ViewerState& state, int viewWidth, int viewHeight,
                       const SurfaceBuffers& surface, std::int32_t level, std::int64_t firstSpan,
                       std::int64_t endSpan);
TitleFit PaintRimAndOverlay(const ViewerState& state, const OverlayOptions& options, int viewWidth,
                            int viewHeight, SurfaceBuffers& surface, std::int32_t level);

// Whether a frame of this state shows a surface at all.
bool HasScene(const ViewerState& state);

// The view changed size: viewport and projection for a view at least 1 pixel
// high.
void ResizeView(int width, int height);

}  // namespace rastelo
