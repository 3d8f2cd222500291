#pragma once
// The surface of one image in vertex buffers of the current OpenGL context:
// the levels of detail of its plan (viewer/surface.h), each a vertex buffer
// per block of bands (SurfaceChunk) and an element buffer with the strip
// patterns of its bands. A level is filled at once (Fill), or block by block
// from the chunks a SurfaceBuilder makes on another thread (Store); it is
// drawn whole or in runs of the spans stored. Buffers of a block's size are
// quick to make, however large the image. A level whose memory the system or
// the driver refuses is left out, and the next coarser one serves instead.
//
// Every call needs the context current, the destructor too; Release frees
// the buffers earlier.

#include <cstdint>
#include <vector>

#include "viewer/surface.h"
#include "viewer/surfacebuilder.h"
#include "viewer/viewerstate.h"

namespace rastelo {

class SurfaceBuffers {
 public:
  SurfaceBuffers() = default;
  ~SurfaceBuffers();
  SurfaceBuffers(const SurfaceBuffers&) = delete;
  SurfaceBuffers& operator=(const SurfaceBuffers&) = delete;

  // Whether it holds (all or part of) the surface `version`.
  bool Holds(std::uint64_t version) const { return held_ && version_ == version; }
  // Starts holding the surface of `state`: its plan, every level empty.
  void Start(const ViewerState& state);
  // Builds `level` here and now from the state's matrix (unless complete).
  // False when its memory was refused; the level is then left out.
  bool Fill(const ViewerState& state, std::int32_t level);
  // Stores the next block of a level's bands.
  void Store(const SurfaceChunk& chunk);
  // Leaves a level out (its builder ran out of memory).
  void Drop(std::int32_t level);

  const SurfacePlan& Plan() const { return plan_; }
  std::int32_t Levels() const { return static_cast<std::int32_t>(levels_.size()); }
  bool Complete(std::int32_t level) const;
  bool Dropped(std::int32_t level) const { return levels_[Index(level)].dropped; }
  // Bands stored from band 0 on, and the spans they hold (SurfaceGrid).
  std::int32_t BandsStored(std::int32_t level) const { return levels_[Index(level)].bands; }
  std::int64_t SpansStored(std::int32_t level) const;
  // The points of every level, finest first.
  std::vector<std::int64_t> LevelPoints() const;

  // Draws the stored spans [first, end) of a level as lit triangle strips in
  // their vertex colours, in the camera and light the caller set up.
  void DrawSpans(std::int32_t level, std::int64_t first, std::int64_t end) const;

  // The walls, plate and axes of a level for a height factor.
  const SurfaceRim& Rim(const ViewerState& state, std::int32_t level);

  // Deletes every buffer; it then holds no surface.
  void Release();

 private:
  struct Level {
    std::vector<unsigned> blocks;  // vertex buffers, BandsPerBlock bands each
    unsigned elementBuffer = 0;
    std::int32_t bands = 0;  // stored, from band 0 on
    bool dropped = false;
  };
  static std::size_t Index(std::int32_t level) { return static_cast<std::size_t>(level); }
  // Makes the element buffer of a level; false when refused.
  bool Prepare(std::int32_t level);
  void Free(Level& level);

  bool held_ = false;
  std::uint64_t version_ = 0;
  SurfacePlan plan_;
  std::vector<Level> levels_;
  SurfaceRim rim_;
  std::int32_t rimLevel_ = -1;
  float rimFaktor_ = 0;
};

}  // namespace rastelo
