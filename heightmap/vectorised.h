#pragma once
// Hot per-sample loops are compiled twice, for AVX2 and for the baseline
// x86-64, and the processor picks the version at load time: an image of 16
// million samples then decodes several times faster without giving up
// machines that lack AVX2.

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__)
#define RASTELO_VECTORISED __attribute__((target_clones("avx2", "default")))
#else
#define RASTELO_VECTORISED
#endif
