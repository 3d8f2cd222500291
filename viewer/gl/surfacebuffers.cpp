/*
 * Uploads a surface's levels of detail to GL buffers and draws runs of them. Start plans the
 * levels; Fill makes a level's blocks here, while Store takes blocks made elsewhere, and both go
 * through Prepare for the index patterns and append in band order. A level's band count therefore
 * tells how much of it DrawSpans may draw. A refused allocation ends in Drop, which frees the
 * level and bars it until the next Start.
 */
#include "viewer/gl/surfacebuffers.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace rastelo {

namespace {

// Errors left over from earlier calls, so that the next check sees only
// its own.
void ClearErrors() {
  // The bound of 16 ends the loop even if glGetError keeps reporting an error.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// While a buffer is bound, GL takes its pointer arguments as byte offsets into that buffer; this
// makes such an argument.
const void* Offset(std::int64_t bytes) {
  return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

}  // namespace

SurfaceBuffers::~SurfaceBuffers() {
  Release();
}

// Leaves `dropped` as it is: Drop sets it afterwards, and Release discards the levels altogether.
void SurfaceBuffers::Free(Level& level) {
  if (!level.blocks.empty())
    glDeleteBuffers(static_cast<GLsizei>(level.blocks.size()), level.blocks.data());
  if (level.elementBuffer) glDeleteBuffers(1, &level.elementBuffer);
  level.blocks.clear();
  level.elementBuffer = 0;
  level.bands = 0;
}

void SurfaceBuffers::Release() {
  for (Level& level : levels_) Free(level);
  levels_.clear();
  plan_ = {};
  held_ = false;
  // The next surface may have the same level and height factor, so without this Rim would return
  // the old image's walls.
  rimLevel_ = -1;
}

void SurfaceBuffers::Start(const ViewerState& state) {
  Release();
  plan_ = PlanSurface(state.MXSize, state.MYSize);
  levels_.resize(plan_.levels.size());
  version_ = state.SurfaceVersion;
  held_ = true;
}

// A nonzero element buffer marks a level as prepared, so repeated calls cost nothing. The buffer
// holds the strip pattern of a full band and, only if the last band has another number of columns,
// that band's pattern behind it.
bool SurfaceBuffers::Prepare(std::int32_t index) {
  Level& level = levels_[Index(index)];
  if (level.dropped) return false;
  if (level.elementBuffer) return true;
  const SurfaceGrid& grid = plan_.levels[Index(index)];
  std::vector<std::uint32_t> patterns;
  try {
    if (grid.Bands() > 0) {
      patterns = BandStrip(grid.BandColumns(0), grid.Rows());
      if (grid.BandColumns(grid.Bands() - 1) != grid.BandColumns(0)) {
        const std::vector<std::uint32_t> last =
            BandStrip(grid.BandColumns(grid.Bands() - 1), grid.Rows());
        patterns.insert(patterns.end(), last.begin(), last.end());
      }
    }
  } catch (const std::bad_alloc&) {
    Drop(index);
    return false;
  }
  ClearErrors();
  glGenBuffers(1, &level.elementBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, level.elementBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(patterns.size() * sizeof(std::uint32_t)), patterns.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    Drop(index);
    return false;
  }
  return true;
}

void SurfaceBuffers::Drop(std::int32_t index) {
  Level& level = levels_[Index(index)];
  Free(level);
  level.dropped = true;
}

// A chunk that is not exactly the next block is ignored, so late or duplicate chunks do no harm.
// With 10 bands and 4 per block, the accepted chunks start at bands 0, 4 and 8 and hold 4, 4 and 2
// bands.
void SurfaceBuffers::Store(const SurfaceChunk& chunk) {
  if (!held_ || chunk.level < 0 || chunk.level >= Levels() || !Prepare(chunk.level)) return;
  Level& level = levels_[Index(chunk.level)];
  const SurfaceGrid& grid = plan_.levels[Index(chunk.level)];
  // Blocks come in order, each of BandsPerBlock bands (the last maybe fewer).
  if (chunk.firstBand != level.bands ||
      chunk.bands !=
          std::min(grid.BandsPerBlock(SurfaceBuilder::kChunkBytes), grid.Bands() - chunk.firstBand))
    return;
  ClearErrors();
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(chunk.vertices.size() * sizeof(SurfaceVertex)),
               chunk.vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Recorded before the error check, so that Drop deletes this buffer along with the others.
  level.blocks.push_back(buffer);
  if (glGetError() == GL_OUT_OF_MEMORY) {
    Drop(chunk.level);
    return;
  }
  level.bands += chunk.bands;
}

// Continues after the bands already stored, so a level begun through Store can be finished here.
// The index must be that of an existing level.
bool SurfaceBuffers::Fill(const ViewerState& state, std::int32_t index) {
  if (Complete(index)) return true;
  if (!Prepare(index)) return false;
  const SurfaceGrid& grid = plan_.levels[Index(index)];
  const SurfaceCoordinates at(grid.ImageColumns(), grid.ImageRows());
  const PackedColours colours = PackColours(state.ColorTable);
  const std::int32_t perBlock = grid.BandsPerBlock(SurfaceBuilder::kChunkBytes);
  // A block at a time through one small array.
  SurfaceChunk chunk;
  chunk.level = index;
  try {
    // Store reports nothing back; a refusal shows only in the dropped flag, which ends the loop.
    for (std::int32_t band = BandsStored(index); band < grid.Bands() && !Dropped(index);
         band += perBlock) {
      chunk.firstBand = band;
      chunk.bands = std::min(perBlock, grid.Bands() - band);
      chunk.vertices.resize(static_cast<std::size_t>(grid.BandFirstVertex(band + chunk.bands) -
                                                     grid.BandFirstVertex(band)));
      FillBands(state.Matrix, grid, at, colours, band, chunk.bands, chunk.vertices.data());
      Store(chunk);
    }
  } catch (const std::bad_alloc&) {
    Drop(index);
  }
  return !Dropped(index);
}

bool SurfaceBuffers::Complete(std::int32_t index) const {
  if (index < 0 || index >= Levels()) return false;
  const Level& level = levels_[Index(index)];
  // The element buffer is checked too, because a level without bands would otherwise count as
  // complete before Prepare has run.
  return !level.dropped && level.elementBuffer != 0 &&
         level.bands == plan_.levels[Index(index)].Bands();
}

std::vector<std::int64_t> SurfaceBuffers::LevelPoints() const {
  std::vector<std::int64_t> points;
  for (const SurfaceGrid& grid : plan_.levels) points.push_back(grid.Points());
  return points;
}

// A span is one pair of neighbouring rows within one band: 3 stored bands of 5 rows hold 3 x 4 =
// 12 spans.
std::int64_t SurfaceBuffers::SpansStored(std::int32_t level) const {
  const SurfaceGrid& grid = plan_.levels[Index(level)];
  return grid.Rows() >= 2 ? std::int64_t{BandsStored(level)} * (grid.Rows() - 1) : 0;
}

// Spans are numbered band by band. With 5 rows, thus 4 row pairs per band, the run [3, 9) draws
// pair 3 of band 0, all 4 pairs of band 1 and pair 0 of band 2.
void SurfaceBuffers::DrawSpans(std::int32_t index, std::int64_t first, std::int64_t end) const {
  if (index < 0 || index >= Levels()) return;
  const Level& level = levels_[Index(index)];
  if (level.dropped || !level.elementBuffer) return;
  const SurfaceGrid& grid = plan_.levels[Index(index)];
  end = std::min(end, SpansStored(index));
  first = std::max<std::int64_t>(first, 0);
  // This also returns for a grid of fewer than 2 rows, which has no spans, before the division by
  // `pairs` below.
  if (first >= end) return;
  const std::int64_t pairs = grid.Rows() - 1;
  const std::int32_t perBlock = grid.BandsPerBlock(SurfaceBuilder::kChunkBytes);
  const std::int32_t fullColumns = grid.BandColumns(0);
  // The last band's pattern, where there is one, starts right after the full band's indices.
  const std::int64_t lastPattern = grid.StripIndices(fullColumns);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, level.elementBuffer);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  for (auto band = static_cast<std::int32_t>(first / pairs); band * pairs < end; ++band) {
    // Each band's vertices are numbered from its first, so every full band
    // uses the one pattern at the start of the element buffer.
    const std::int32_t block = band / perBlock;
    glBindBuffer(GL_ARRAY_BUFFER, level.blocks[static_cast<std::size_t>(block)]);
    // Offsets count from the start of the block's buffer: with 4 bands per block, band 6 lies in
    // block 1, behind the vertices of bands 4 and 5.
    const std::int64_t at = (grid.BandFirstVertex(band) - grid.BandFirstVertex(block * perBlock)) *
                            std::int64_t{sizeof(SurfaceVertex)};
    glVertexPointer(3, GL_FLOAT, sizeof(SurfaceVertex), Offset(at));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(SurfaceVertex),
                   Offset(at + static_cast<std::int64_t>(offsetof(SurfaceVertex, colour))));
    const std::int32_t columns = grid.BandColumns(band);
    const std::int64_t pattern = columns == fullColumns ? 0 : lastPattern;
    // Row pair p takes 2 columns indices from index 2 columns p on and
    // joins rows p and p + 1.
    const std::int64_t from = std::max<std::int64_t>(first - band * pairs, 0);
    const std::int64_t to = std::min<std::int64_t>(end - band * pairs, pairs);
    // The two vertex bounds are inclusive. For 10 columns and row pair 3 alone (from 3, to 4), the
    // call takes 20 indices from index 60 of the pattern and reaches vertices 30 to 49.
    glDrawRangeElements(
        GL_TRIANGLE_STRIP, static_cast<GLuint>(from * columns),
        static_cast<GLuint>((to + 1) * columns - 1),
        static_cast<GLsizei>((to - from) * 2 * columns), GL_UNSIGNED_INT,
        Offset((pattern + from * 2 * columns) * std::int64_t{sizeof(std::uint32_t)}));
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // PaintRimAndOverlay passes plain memory addresses for its vertices afterwards; with a buffer
  // still bound, GL would read them as offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Keeps the last rim made and rebuilds it when the level or the height factor differs. The matrix
// is not compared, so a changed surface must go through Start first. The returned reference is to
// that one rim, which a later call may overwrite.
const SurfaceRim& SurfaceBuffers::Rim(const ViewerState& state, std::int32_t level) {
  if (level != rimLevel_ || state.Faktor != rimFaktor_) {
    const SurfaceGrid& grid = plan_.levels[Index(level)];
    rim_ = MakeRim(state.Matrix, grid, SurfaceCoordinates(grid.ImageColumns(), grid.ImageRows()),
                   state.Faktor);
    rimLevel_ = level;
    rimFaktor_ = state.Faktor;
  }
  return rim_;
}

}  // namespace rastelo
