// Streaming conversion where there are threads and files: Converter
// overlaps the reading, formatting and writing of a file's blocks on two
// threads (block_pipeline.h), and convertFile converts a recorder
// file into an output. The conversion itself (conversion.h) knows neither.
#ifndef CONVERT_CONVERTER_H_
#define CONVERT_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "convert/block_pipeline.h"
#include "convert/conversion.h"
#include "files/byte_sink.h"
#include "files/output_file.h"
#include "formats/record_format.h"
#include "recorder/reader.h"
#include "recorder/record_source.h"

namespace convert {

// Converts recorder files one after another with the same buffers, and the
// same helper threads, so that a run over many small files pays for them once.
// A file of one block or less is formatted and written on the calling thread:
// handing a single block to another thread only adds the hand-over. Not for
// use by two threads at a time; one Converter per thread.
class Converter {
 public:
  // tuning: the pipeline's mechanisms, for the benchmark that weighs them.
  explicit Converter(const formats::RecordFormat& format, const PipelineTuning& tuning = {});
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Writes the header and every record the source has not yet read into
  // sink in the format, and commits sink unless the source changed
  // meanwhile (convertBlocks). The source is opened by the caller, who can
  // so report an input that cannot be read before creating its output.
  ConversionSummary convert(recorder::RecordSource& source, files::ByteSink& sink,
                            const ProgressFn& progress = {});

 private:
  // The pipeline, started by the first file that needs it.
  class StartedWhenNeeded final : public BlockLoop {
   public:
    explicit StartedWhenNeeded(Converter& converter) : converter_(converter) {}
    formats::RecordTally run(recorder::RecordSource& source, files::ByteSink& sink,
                             const formats::RecordFormat& format, const ProgressFn& progress,
                             const std::function<void()>& beforeWrites) override;

   private:
    Converter& converter_;
  };

  BlockLoop& pipeline();
  std::uint8_t* records(std::size_t thread) const;  // a converting thread's block of records
  char* text(std::size_t slot) const;               // text buffer 0..PipelineBuffers::kSlots-1

  const formats::RecordFormat& format_;
  const PipelineTuning tuning_;
  const std::size_t textBytes_;    // a text buffer's size
  const std::size_t threadBytes_;  // a thread's records and text buffer
  std::unique_ptr<std::uint8_t[]> storage_;
  std::unique_ptr<BlockLoop> pipeline_;
  StartedWhenNeeded loop_{*this};
};

// One conversion with a Converter of its own.
ConversionSummary convertFile(recorder::RecordSource& source, files::ByteSink& output,
                              const formats::RecordFormat& format, const ProgressFn& progress = {});

// The same for the recorder file at input.
ConversionSummary convertFile(const std::filesystem::path& input, files::ByteSink& output,
                              const formats::RecordFormat& format, const ProgressFn& progress = {});

}  // namespace convert

#endif  // CONVERT_CONVERTER_H_
