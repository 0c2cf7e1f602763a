// A conversion's blocks read, formatted and written on two threads that
// overlap the three (block_pipeline.cpp tells how): Converter's block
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
  // Measured by bench/pipeline_bench (bench/README.md, "What each mechanism
  // of the pipeline earns"): a third thread and a fourth slot moved no figure.
  static constexpr std::size_t kSlots = 3;
  static constexpr std::size_t kMostThreads = 2;

  std::array<char*, kSlots> texts{};
  std::array<std::uint8_t*, kMostThreads> records{};
};

// The pipeline's mechanisms, each on by default, which bench/pipeline_bench
// turns off one at a time to show what each earns (bench/README.md).
struct PipelineTuning {
  bool watchTurns = true;       // a thread watches for its turn to write rather than sleep
  bool processorShares = true;  // each thread keeps to a share of the processors
  std::size_t streamSlots =
      PipelineBuffers::kSlots;  // text buffers a stream's blocks take turns in
};

// The block loop on `threads` threads, the calling one included (2 to
// PipelineBuffers::kMostThreads): its helpers start now and live as long as
// it, for every conversion it runs.
std::unique_ptr<BlockLoop> startBlockPipeline(const PipelineBuffers& buffers, std::size_t threads,
                                              const PipelineTuning& tuning = {});

}  // namespace convert

#endif  // CONVERT_BLOCK_PIPELINE_H_
