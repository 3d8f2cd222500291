// The memory of large images: mapped at its rounded size on a huge-page
// boundary, and freed blocks kept within their limits for the next image of
// the same size.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "heightmap/samplememory.h"

namespace rastelo {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// The process's mapped bytes (VmSize), read without allocating, so that the
// reading itself maps nothing.
std::size_t Mapped() {
  char text[8192];
  const int fd = ::open("/proc/self/status", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* line = std::strstr(text, "VmSize:");
  return line ? std::strtoull(line + 7, nullptr, 10) * 1024 : 0;
}

class SampleMemory : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseKeptSamples(); }
  void TearDown() override { ReleaseKeptSamples(); }
};

TEST_F(SampleMemory, LargeBlocksMapTheirRoundedSizeOnAHugePageBoundary) {
  struct Case {
    std::size_t bytes, mapped;
  };
  // glibc's aligned_alloc mapped 4 MiB + 4 KiB for the first.
  for (const Case& c : {Case{2 * MiB, 2 * MiB}, Case{2 * MiB + 1, 4 * MiB},
                        Case{5 * MiB + 3, 6 * MiB}, Case{16 * MiB, 16 * MiB}}) {
    SCOPED_TRACE(c.bytes);
    const std::size_t before = Mapped();
    auto* memory = static_cast<unsigned char*>(AllocateSamples(c.bytes));
    EXPECT_EQ(Mapped() - before, c.mapped);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % kSampleHugePage, 0u);
    memory[0] = 1;
    memory[c.bytes - 1] = 2;
    FreeSamples(memory, c.bytes);
    ReleaseKeptSamples();
    EXPECT_EQ(Mapped(), before);
  }
}

TEST_F(SampleMemory, AFreedBlockServesTheNextOfItsRoundedSize) {
  const std::size_t before = Mapped();
  void* first = AllocateSamples(8 * MiB);
  FreeSamples(first, 8 * MiB);
  EXPECT_EQ(Mapped() - before, 8 * MiB);       // kept
  void* again = AllocateSamples(7 * MiB + 5);  // the same rounded size
  EXPECT_EQ(again, first);
  EXPECT_EQ(Mapped() - before, 8 * MiB);
  void* other = AllocateSamples(10 * MiB);  // another size maps anew
  EXPECT_NE(other, first);
  EXPECT_EQ(Mapped() - before, 18 * MiB);
  FreeSamples(again, 7 * MiB + 5);
  FreeSamples(other, 10 * MiB);
  ReleaseKeptSamples();
  EXPECT_EQ(Mapped(), before);
}

TEST_F(SampleMemory, FreedBlocksAreKeptOnlyWithinTheirRoom) {
  struct Case {
    const char* what;
    std::vector<std::size_t> freed;  // in this order
    std::size_t kept;                // bytes still mapped after all are freed
  };
  const std::size_t half = kKeptSampleBytes / 2;
  for (const Case& c : {
           Case{"a block larger than half the room", {half + kSampleHugePage}, 0},
           Case{"a block of half the room", {half}, half},
           Case{"the room full", {half, half, 2 * MiB}, 2 * half},
           Case{"four blocks at most", {2 * MiB, 4 * MiB, 6 * MiB, 8 * MiB, 10 * MiB}, 20 * MiB},
       }) {
    SCOPED_TRACE(c.what);
    const std::size_t before = Mapped();
    std::vector<void*> blocks;
    for (std::size_t bytes : c.freed) blocks.push_back(AllocateSamples(bytes));
    for (std::size_t i = 0; i < blocks.size(); ++i) FreeSamples(blocks[i], c.freed[i]);
    EXPECT_EQ(Mapped() - before, c.kept);
    ReleaseKeptSamples();
    EXPECT_EQ(Mapped(), before);
  }
}

// Threads that take and give back blocks of the same sizes never get a
// block another thread still holds.
TEST_F(SampleMemory, NoBlockIsHandedToTwoThreads) {
  std::vector<std::thread> threads;
  std::vector<int> faults(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &faults] {
      for (int i = 0; i < 300; ++i) {
        const std::size_t bytes = (2 + (i + t) % 3 * 2) * MiB;
        auto* memory = static_cast<unsigned char*>(AllocateSamples(bytes));
        std::memset(memory, t + 1, 4096);
        memory[bytes - 1] = static_cast<unsigned char>(t + 1);
        std::this_thread::yield();
        for (std::size_t k : {std::size_t{0}, std::size_t{4095}, bytes - 1})
          if (memory[k] != t + 1) ++faults[t];
        FreeSamples(memory, bytes);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace rastelo
