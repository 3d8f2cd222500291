/*
 * Fills a surface's vertex arrays on a worker thread and passes them through a bounded queue to
 * whoever calls Take or Drain. One mutex guards the queue, its byte count and the end flag; one
 * condition variable wakes both sides, the builder when room appears and Drain when a chunk or the
 * end arrives.
 */
#include "viewer/surfacebuilder.h"

#include <algorithm>
#include <new>
#include <utility>

namespace rastelo {

SurfaceBuilder::SurfaceBuilder(TSINGLE matrix, const TColorTable& colours, SurfacePlan plan,
                               std::vector<std::int32_t> levels, std::function<void()> ready)
    : matrix_(std::move(matrix)),
      colours_(PackColours(colours)),
      plan_(std::move(plan)),
      levels_(std::move(levels)),
      ready_(std::move(ready)),
      thread_([this] { Run(); }) {}

SurfaceBuilder::~SurfaceBuilder() {
  {
    // Set under the lock, so that the builder cannot miss the wake-up between testing stop_ and
    // going to sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SurfaceBuilder::Run() {
  try {
    for (const std::int32_t level : levels_) {
      const SurfaceGrid& grid = plan_.levels[static_cast<std::size_t>(level)];
      const SurfaceCoordinates at(grid.ImageColumns(), grid.ImageRows());
      const std::int32_t perChunk = grid.BandsPerBlock(kChunkBytes);
      for (std::int32_t band = 0; band < grid.Bands(); band += perChunk) {
        SurfaceChunk chunk;
        chunk.level = level;
        chunk.firstBand = band;
        // The last chunk takes what is left: 10 bands at 4 per chunk give 4, 4 and 2.
        chunk.bands = std::min(perChunk, grid.Bands() - band);
        chunk.vertices.resize(static_cast<std::size_t>(grid.BandFirstVertex(band + chunk.bands) -
                                                       grid.BandFirstVertex(band)));
        FillBands(matrix_, grid, at, colours_, band, chunk.bands, chunk.vertices.data());
        const std::size_t bytes = chunk.vertices.size() * sizeof(SurfaceVertex);
        bool wasEmpty = false;
        {
          std::unique_lock lock(mutex_);
          // The limit is tested before the chunk is added, so the queue may exceed kQueueBytes by
          // up to one chunk.
          changed_.wait(lock, [&] { return stop_ || queuedBytes_ < kQueueBytes; });
          if (stop_) return;
          wasEmpty = queue_.empty();
          queue_.push_back(std::move(chunk));
          queuedBytes_ += bytes;
        }
        changed_.notify_all();
        // Called without the lock, so ready_ may itself call Take. Chunks added to a queue that
        // still holds some raise no call.
        if (wasEmpty && ready_) ready_();
      }
    }
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;
  }
  {
    std::lock_guard lock(mutex_);
    built_ = true;
  }
  changed_.notify_all();
  // A consumer that waits for the end learns of it like of a chunk.
  if (ready_) ready_();
}

std::vector<SurfaceChunk> SurfaceBuilder::Take(std::size_t maxBytes) {
  std::vector<SurfaceChunk> taken;
  {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    // The first chunk goes out whatever its size; with 4 MB chunks and maxBytes of 6 MB, two are
    // taken.
    while (!queue_.empty() && (taken.empty() || bytes < maxBytes)) {
      const std::size_t size = queue_.front().vertices.size() * sizeof(SurfaceVertex);
      bytes += size;
      queuedBytes_ -= size;
      taken.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
  }
  changed_.notify_all();
  return taken;
}

void SurfaceBuilder::Drain(const std::function<void(SurfaceChunk&&)>& store) {
  for (;;) {
    SurfaceChunk chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || built_; });
      // Chunks still queued after building ended are stored first.
      if (queue_.empty()) return;
      chunk = std::move(queue_.front());
      queue_.pop_front();
      queuedBytes_ -= chunk.vertices.size() * sizeof(SurfaceVertex);
    }
    changed_.notify_all();
    store(std::move(chunk));
  }
}

bool SurfaceBuilder::Waiting() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

bool SurfaceBuilder::Finished() const {
  std::lock_guard lock(mutex_);
  return built_ && queue_.empty();
}

}  // namespace rastelo
