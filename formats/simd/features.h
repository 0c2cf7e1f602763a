// What this build has of the vector instructions the formatters use, and
// whether this processor runs them: the one place that asks either.
//
//   RECORDER_X86_64_VECTORS    1 where SSE2 and the 64-bit moves between
//                              vector and general registers (_mm_cvtsi128_si64)
//                              are there, which only x86-64 has: 32-bit x86,
//                              with SSE2 or without, takes the portable path.
//                              Also 1 for WebAssembly with SIMD128 (-msimd128
//                              -msse2), whose SSE2 intrinsics emscripten maps
//                              onto wasm's 128-bit vectors, 64-bit lanes too.
//   RECORDER_AVX512_FORMATTERS 1 where the AVX-512 formatters are built: on
//                              x86-64 (never WebAssembly) with GCC or Clang, whose target attribute
//                              (RECORDER_AVX512_TARGET, RECORDER_AVX512_INLINE)
//                              lets those functions use instructions the rest
//                              of the program is not compiled for. They run
//                              only where avx512MissingHere() is empty.
#ifndef FORMATS_SIMD_FEATURES_H_
#define FORMATS_SIMD_FEATURES_H_

#if (defined(__SSE2__) && (defined(__x86_64__) || defined(__wasm_simd128__))) || defined(_M_X64)
#define RECORDER_X86_64_VECTORS 1
#else
#define RECORDER_X86_64_VECTORS 0
#endif

#if RECORDER_X86_64_VECTORS && defined(__GNUC__) && defined(__x86_64__)
#define RECORDER_AVX512_FORMATTERS 1
// The instructions they use, listed once for the target attribute (names
// joined by ",") and for the processor check (tests joined by &&).
#define RECORDER_AVX512_FEATURE_LIST(feature, joined)                                   \
  feature("avx512f") joined feature("avx512bw") joined feature("avx512vl")              \
      joined feature("avx512vbmi") joined feature("avx512vbmi2") joined feature("bmi2") \
          joined feature("popcnt")
#define RECORDER_FEATURE_NAME(name) name
#define RECORDER_AVX512_FEATURES RECORDER_AVX512_FEATURE_LIST(RECORDER_FEATURE_NAME, ",")
#define RECORDER_AVX512_TARGET __attribute__((target(RECORDER_AVX512_FEATURES)))
#define RECORDER_AVX512_INLINE \
  __attribute__((target(RECORDER_AVX512_FEATURES), always_inline)) inline
#else
#define RECORDER_AVX512_FORMATTERS 0
#endif

namespace formats {

// Empty where this build has the AVX-512 formatters and this processor (and
// its operating system) runs them; otherwise what is missing, as tests report
// it when they skip those formatters.
inline const char* avx512MissingHere() {
#if RECORDER_AVX512_FORMATTERS
  __builtin_cpu_init();
  const bool runs = RECORDER_AVX512_FEATURE_LIST(__builtin_cpu_supports, &&);
  return runs ? "" : "AVX-512 F, BW, VL, VBMI and VBMI2, BMI2 and POPCNT";
#else
  return "the x86-64 vector instructions this build has none of";
#endif
}

}  // namespace formats

#endif  // FORMATS_SIMD_FEATURES_H_
