#pragma once
// Builds the vertex arrays of a surface's levels of detail on a thread of its
// own, so that a window stays responsive while a large image is prepared.
// The vertices come in chunks of whole bands, level after level in the order
// asked for; the thread that owns the OpenGL context takes them and stores
// them in its vertex buffers. The builder keeps its own copy of the height
// matrix, so the image shown may change meanwhile.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "viewer/surface.h"

namespace rastelo {

// Vertices of one block of bands of a level (SurfaceGrid::BandsPerBlock with
// SurfaceBuilder::kChunkBytes).
struct SurfaceChunk {
  std::int32_t level = 0;
  std::int32_t firstBand = 0, bands = 0;
  std::vector<SurfaceVertex> vertices;
};

class SurfaceBuilder {
 public:
  // A chunk holds whole bands, about this many bytes; the builder waits while
  // kQueueBytes of chunks wait to be taken, so the copies stay small.
  static constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
  static constexpr std::size_t kQueueBytes = std::size_t{32} << 20;

  // Starts building `levels` of `plan`, in that order, from `matrix`.
  // `ready` is called on the builder's thread when chunks come to wait after
  // none did.
  SurfaceBuilder(TSINGLE matrix, const TColorTable& colours, SurfacePlan plan,
                 std::vector<std::int32_t> levels, std::function<void()> ready);
  // Stops building and waits for the thread.
  ~SurfaceBuilder();
  SurfaceBuilder(const SurfaceBuilder&) = delete;
  SurfaceBuilder& operator=(const SurfaceBuilder&) = delete;

  // The chunks built so far, in order, about `maxBytes` of them (at least one
  // when any waits).
  std::vector<SurfaceChunk> Take(std::size_t maxBytes);
  // Hands every chunk still to come to `store`, on the calling thread, as it
  // is built; returns when the last one is stored.
  void Drain(const std::function<void(SurfaceChunk&&)>& store);
  // Whether chunks wait to be taken.
  bool Waiting() const;
  // Whether every chunk has been built and taken.
  bool Finished() const;
  // Whether building stopped for lack of memory; the chunks built before
  // are still handed out.
  bool OutOfMemory() const { return outOfMemory_; }

 private:
  void Run();

  TSINGLE matrix_;
  PackedColours colours_;
  SurfacePlan plan_;
  std::vector<std::int32_t> levels_;
  std::function<void()> ready_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<SurfaceChunk> queue_;
  std::size_t queuedBytes_ = 0;
  bool built_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> outOfMemory_{false};
  std::thread thread_;
};

}  // namespace rastelo
