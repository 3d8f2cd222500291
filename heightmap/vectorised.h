#pragma once
// Hot per-sample loops are compiled twice, for AVX2 and for the baseline
// x86-64, and run as AVX2 code where the processor has it: an image of 16
// million samples then decodes several times faster without giving up older
// machines. The choice is made by an explicit test rather than by ifunc
// resolvers (target_clones), which the sanitizers cannot start with.

#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#define RASTELO_TARGET_AVX2 __attribute__((target("avx2")))
#define RASTELO_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define RASTELO_TARGET_AVX2
#define RASTELO_ALWAYS_INLINE inline
#endif

namespace rastelo {

inline bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

namespace detail {
template <typename Loop, typename... Args>
RASTELO_TARGET_AVX2 void RunAvx2(Args&&... args) {
  Loop::Run(std::forward<Args>(args)...);
}
template <typename Loop, typename... Args>
void RunBaseline(Args&&... args) {
  Loop::Run(std::forward<Args>(args)...);
}
}  // namespace detail

// Calls Loop::Run(args...), whose body (declared RASTELO_ALWAYS_INLINE) is
// compiled into both versions.
template <typename Loop, typename... Args>
void RunVectorised(Args&&... args) {
  if (HasAvx2())
    detail::RunAvx2<Loop>(std::forward<Args>(args)...);
  else
    detail::RunBaseline<Loop>(std::forward<Args>(args)...);
}

}  // namespace rastelo
