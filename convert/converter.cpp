/*
 * Runs conversions through convertBlocks with buffers cut from one allocation and a pipeline that
 * is started on first use. convert passes thread 0's block and text 0 for small files, and loop_
 * for the rest, whose run fetches the pipeline and forwards to it. The pipeline is given those
 * same buffers, which works because convertBlocks uses either the first buffer or the loop in a
 * conversion, not both.
 */
#include "convert/converter.h"

#include <algorithm>
#include <array>

#include "convert/block_pipeline.h"
#include "files/process_limits.h"

namespace convert {

// One allocation for the records and the text buffers, sized for the widest
// possible lines and left uninitialised, so that pages are touched only as
// they are used: each converting thread's block of records and its text
// buffer together, then the further text buffer a stream's blocks use.
Converter::Converter(const formats::RecordFormat& format, const PipelineTuning& tuning)
    : format_(format),
      tuning_(tuning),
      textBytes_(textBytesFor(format)),
      threadBytes_(kBlockBytes + textBytes_),
      storage_(new std::uint8_t[PipelineBuffers::kMostThreads * threadBytes_ +
                                (PipelineBuffers::kSlots - PipelineBuffers::kMostThreads) *
                                    textBytes_]) {}

// pipeline_ is declared after storage_ and so is destroyed first, while the buffers it was given
// still exist.
Converter::~Converter() = default;

// thread must be below kMostThreads: the space beyond the threads' shares holds only text.
std::uint8_t* Converter::records(std::size_t thread) const {
  return storage_.get() + thread * threadBytes_;
}

char* Converter::text(std::size_t slot) const {
  constexpr std::size_t kThreads = PipelineBuffers::kMostThreads;
  // Slot 0 starts at kBlockBytes, slot 1 at threadBytes_ + kBlockBytes, and slot 2, which has no
  // records before it, at 2 * threadBytes_.
  std::uint8_t* const start =
      slot < kThreads ? records(slot) + kBlockBytes
                      : storage_.get() + kThreads * threadBytes_ + (slot - kThreads) * textBytes_;
  return reinterpret_cast<char*>(start);
}

BlockLoop& Converter::pipeline() {
  // If starting throws, pipeline_ stays null and the next call tries again; once started, it
  // serves every later conversion.
  if (!pipeline_) {
    PipelineBuffers buffers;
    for (std::size_t i = 0; i < buffers.texts.size(); ++i) buffers.texts[i] = text(i);
    for (std::size_t i = 0; i < buffers.records.size(); ++i) buffers.records[i] = records(i);
    pipeline_ = startBlockPipeline(buffers, PipelineBuffers::kMostThreads, tuning_);
  }
  return *pipeline_;
}

formats::RecordTally Converter::StartedWhenNeeded::run(recorder::RecordSource& source,
                                                       files::ByteSink& sink,
                                                       const formats::RecordFormat& format,
                                                       const ProgressFn& progress,
                                                       const std::function<void()>& beforeWrites) {
  return converter_.pipeline().run(source, sink, format, progress, beforeWrites);
}

ConversionSummary Converter::convert(recorder::RecordSource& source, files::ByteSink& sink,
                                     const ProgressFn& progress) {
  return convertBlocks(source, sink, format_, {records(0), text(0)}, loop_, progress);
}

ConversionSummary convertFile(recorder::RecordSource& source, files::ByteSink& output,
                              const formats::RecordFormat& format, const ProgressFn& progress) {
  // The buffers and any helper threads last for this one call, so a caller with many files does
  // better to keep a Converter.
  Converter converter(format);
  return converter.convert(source, output, progress);
}

ConversionSummary convertFile(const std::filesystem::path& input, files::ByteSink& output,
                              const formats::RecordFormat& format, const ProgressFn& progress) {
  // An exception from constructing the reader leaves before anything is written to output.
  recorder::RecorderReader reader(input);
  return convertFile(reader, output, format, progress);
}

}  // namespace convert
