// The text's record lines with SSE2 and the 64-bit moves between vector and
// general registers that only x86-64 has: eight samples rendered at once
// (sample_field.h), the last two of four records in one more register.
#include "formats/simd/features.h"

#if RECORDER_X86_64_VECTORS

#include <emmintrin.h>

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "formats/simd/sample_field.h"
#include "formats/text_format.h"
#include "formats/text_line.h"
#include "recorder/layout.h"

namespace formats::text_line {
namespace {

// Where the field of a channel starts in a line whose fields are all as wide
// as usual.
constexpr std::size_t typicalFieldStart(std::size_t channel) {
  return channel == 0 ? 0 : kFirstSampleFieldSize + (channel - 1) * kSampleFieldSize;
}

// Stores the field of lane `lane` after p, one column further when wide
// (over the space already there), and returns the end of the field.
inline char* putSample(char* p, const SampleFields& samples, int lane) {
  p += samples.wideLanes >> lane & 1;
  const __m128i pair = samples.fields[lane / 2];
  if (lane % 2 == 0) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), pair);
  } else {
    // (_mm_storeh_pd would be the same instruction, but some compilers
    // implement it as a store of a double, which must be aligned.)
    _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(pair));
  }
  return p + kSampleFieldSize;
}

// The line of a record whose fields all have their usual width (no sample of
// -1000.0 or less, clock fields and day below 100), as nearly every record of
// real data is: every column is fixed, so the sample pairs go out in whole
// vector stores and the clock and date in three words, with none of the
// placing that the general line needs.
inline char* putTypicalLine(char* out, const std::uint8_t* raw, const SampleFields& first8,
                            const SampleFields& last2, int last2Lane) {
  // Two fields a store: the first sample without its first column, then the
  // second sample.
  const auto put = [&](std::size_t channel, __m128i pair) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + typicalFieldStart(channel)), pair);
  };
  put(0, _mm_srli_si128(first8.fields[0], kSampleFieldSize - kFirstSampleFieldSize));
  put(2, first8.fields[1]);
  put(4, first8.fields[2]);
  put(6, first8.fields[3]);
  put(8, last2.fields[last2Lane / 2]);
  putTypicalClockAndDate(out + kTypicalSamplesSize, raw);
  return out + kTypicalRecordLineSize;
}

// One line from the rendered samples 0..7 (lanes 0..7 of first8) and 8..9
// (lanes last2Lane and last2Lane + 1 of last2). Returns the line's end.
inline char* putLine(char* out, const std::uint8_t* raw, const SampleFields& first8,
                     const SampleFields& last2, int last2Lane) {
  const unsigned wideLanes = first8.wideLanes | (last2.wideLanes >> last2Lane & 3u);
  if (wideLanes == 0 && hasTypicalClock(raw))
    return putTypicalLine(out, raw, first8, last2, last2Lane);
  // Columns a wide field leaves between fields are spaces: all the samples'
  // columns at their widest are filled first.
  const __m128i spaces = _mm_set1_epi8(' ');
  for (std::size_t at = 0; at < kTypicalSamplesSize + recorder::kChannelCount;
       at += sizeof spaces) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), spaces);
  }
  char* p = putFirstSample(out, static_cast<std::uint64_t>(_mm_cvtsi128_si64(first8.fields[0])),
                           first8.wideLanes & 1);
#pragma GCC unroll 8
  for (int lane = 1; lane < 8; ++lane) p = putSample(p, first8, lane);
  p = putSample(p, last2, last2Lane);
  p = putSample(p, last2, last2Lane + 1);
  p = putClockAndDate(p, raw);
  assert(static_cast<std::size_t>(p - out) <= kMaxRecordLineSize);
  return p;
}

std::size_t formatRecordLineSse2(const std::uint8_t* raw, char* out) {
  const SampleFields first8 = renderSamples(loadFirstEightSamples(raw));
  const SampleFields last2 = renderSamples(loadLastTwoSamples(raw));
  return static_cast<std::size_t>(putLine(out, raw, first8, last2, 0) - out);
}

}  // namespace

char* formatRecordLinesSse2(const std::uint8_t* records, std::size_t count, char* out) {
  constexpr std::size_t kGroup = kRecordsPerSampleGroup;
  std::size_t i = 0;
  for (; i + kGroup <= count; i += kGroup) {
    const std::uint8_t* raw = records + i * recorder::kRecordSize;
    const SampleFields last2 = renderSamples(loadLastTwoSamplesOfFour(raw));
#pragma GCC unroll 4
    for (std::size_t r = 0; r < kGroup; ++r) {
      const std::uint8_t* record = raw + r * recorder::kRecordSize;
      const SampleFields first8 = renderSamples(loadFirstEightSamples(record));
      out = putLine(out, record, first8, last2, static_cast<int>(2 * r));
    }
  }
  for (; i < count; ++i) out += formatRecordLineSse2(records + i * recorder::kRecordSize, out);
  return out;
}

}  // namespace formats::text_line

#endif  // RECORDER_X86_64_VECTORS
