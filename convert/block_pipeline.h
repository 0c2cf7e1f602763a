// A conversion's blocks read, formatted and written on two or three threads
// that overlap the three (block_pipeline.cpp tells how): Converter's block
// loop (converter.h), where there are threads. Its own part of convert/ (in
// the target convert, beside the file layer), so that the conversion itself
// builds where there are no threads.
#ifndef CONVERT_BLOCK_PIPELINE_H_
#define CONVERT_BLOCK_PIPELINE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/conversion.h"

namespace convert {

// The pipeline's memory: text buffers (textBytesFor the format), and a
// block of records (kBlockBytes) for each thread there may be; from a file,
// thread i formats into text i.
struct PipelineBuffers {
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kMostThreads = 3;

  std::array<char*, kSlots> texts{};
  std::array<std::uint8_t*, kMostThreads> records{};
};

// The pipeline's mechanisms, each on by default, which bench/pipeline_bench
// turns off one at a time to show what each earns (bench/README.md).
struct PipelineTuning {
  bool watchTurns = true;       // a thread watches for its turn to write rather than sleep
  bool retryWatching = true;    // and goes back to it every few waits after it stopped
  bool processorShares = true;  // each thread keeps to a share of the processors
  std::size_t mostThreads = PipelineBuffers::kMostThreads;  // 2 leaves the third out
  std::size_t streamSlots =
      PipelineBuffers::kSlots;  // text buffers a stream's blocks take turns in
  bool hugePages = true;        // the buffers in huge pages (Converter's)
};

// The block loop on `threads` threads, the calling one included (2 to
// PipelineBuffers::kMostThreads): its helpers start now and live as long as
// it, for every conversion it runs.
std::unique_ptr<BlockLoop> startBlockPipeline(const PipelineBuffers& buffers, std::size_t threads,
                                              const PipelineTuning& tuning = {});

}  // namespace convert

#endif  // CONVERT_BLOCK_PIPELINE_H_
