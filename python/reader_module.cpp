// recconvert._recconvert: recorder files decoded by recorder/ straight into
// numpy arrays, with no text in between. The Python package around it
// (recconvert/__init__.py) builds the pandas frames, checks arguments and
// reads the bytes of file objects and URLs, which it hands to decode().
//
// Each record becomes one row:
//   timestamp  datetime64[ns], the recorder's local clock taken as it is;
//              NaT when the clock fields name no real moment
//   ch0..ch9   float64 or float32, the sample in tenths divided by ten (the
//              value the text prints), or the caller's `missing` for a sample
//              without value
// The channels asked for come as one (rows, channels) array in Fortran
// order, so that each channel is contiguous and pandas takes the whole array
// as its block of floats without copying it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "convert/worker_threads.h"
#include "files/process_limits.h"
#include "recorder/calendar.h"
#include "recorder/compression.h"
#include "recorder/layout.h"
#include "recorder/reader.h"

namespace py = pybind11;
using recorder::DateTime;
using recorder::kChannelCount;
using recorder::kHeaderPrintedValues;
using recorder::kHeaderSize;
using recorder::kRecordSize;
using recorder::RecorderReader;

namespace {

constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();  // numpy's NaT
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// Records read from the file at a time: the block and its rows stay in the caches.
constexpr std::size_t kRecordsPerRead = 4096;
// A time range selects an unknown share of the records. Up to this many the
// rows are allocated for all of them and the unused tail is never touched;
// above it the records are counted first, so that a short range of a huge
// file does not reserve memory for the whole file.
constexpr std::uint64_t kCountFirstAbove = std::uint64_t{1} << 20;

// recconvert._errors.file_error: makes the exception for a file that cannot
// be opened or read, of the OSError subclass its errno calls for. Looked up
// when the module is imported.
PyObject* fileErrorFactory = nullptr;

// Nanoseconds from 1970-01-01T00:00:00 to a real moment. The recorder's years
// (1792..2047) all lie within datetime64[ns]'s range (1677..2262).
std::int64_t nanosecondsOf(const DateTime& t) {
  using namespace std::chrono;
  const sys_days date =
      year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)};
  const std::int64_t seconds = std::int64_t{date.time_since_epoch().count()} * 86400 +
                               t.hour * 3600 + t.minute * 60 + t.second;
  return seconds * kNanosecondsPerSecond;
}

// No moment's text is longer than this (2009-07-03T14:05:09 has 19 bytes).
constexpr std::size_t kLongestMomentShown = 32;

// A start or end as parsed: a text too long to be a moment is cut short
// (after whole UTF-8 characters) and marked, so that its message never
// repeats a huge text whole; cut or not, it is no moment.
std::optional<std::string> momentTextParsed(const std::optional<std::string>& text) {
  if (!text || text->size() <= kLongestMomentShown) return text;
  std::size_t cut = kLongestMomentShown;
  while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
  return text->substr(0, cut) + "...";
}

// Which records become rows: all of them, or with a start or an end only
// those whose real moment lies between the two (both included), as the CSV's
// --from/--to select them. A date alone as the end includes its whole day.
recorder::TimeRange timeRangeOf(const std::optional<std::string>& start,
                                const std::optional<std::string>& end) {
  const auto range =
      recorder::parseTimeRange(momentTextParsed(start), momentTextParsed(end), "start", "end");
  if (const auto* problem = std::get_if<recorder::TimeRangeProblem>(&range)) {
    throw py::value_error(problem->end + ": " + problem->problem);
  }
  return std::get<recorder::TimeRange>(range);
}

// What a read makes of the records: which of them become rows, at most how
// many rows, and which columns, of which type.
struct Decoding {
  recorder::TimeRange range;
  double missing = 0;
  std::vector<std::size_t> channels;  // in the order of the array's columns
  bool float32 = false;
  bool timestamps = true;
  std::uint64_t maxRows = std::numeric_limits<std::uint64_t>::max();
};

// Hands out the raw records of a read in file order, a block at a time, to
// one caller at a time: the records of a file, or of bytes in memory.
class RecordBlocks {
 public:
  virtual ~RecordBlocks() = default;
  // The next records, at most maxRecords; none after the last. Those of a file
  // are read into scratch (maxRecords * kRecordSize bytes); those in memory
  // are not copied.
  virtual std::span<const std::uint8_t> next(std::uint8_t* scratch, std::size_t maxRecords) = 0;
};

class FileBlocks final : public RecordBlocks {
 public:
  FileBlocks(RecorderReader& reader, std::uint64_t records) : reader_(reader), left_(records) {}

  std::span<const std::uint8_t> next(std::uint8_t* scratch, std::size_t maxRecords) override {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left_, maxRecords));
    const std::size_t got = wanted == 0 ? 0 : reader_.readRecords(scratch, wanted);
    left_ -= got;
    return {scratch, got * kRecordSize};
  }

 private:
  RecorderReader& reader_;
  std::uint64_t left_;
};

class MemoryBlocks final : public RecordBlocks {
 public:
  explicit MemoryBlocks(std::span<const std::uint8_t> records) : left_(records) {}

  std::span<const std::uint8_t> next(std::uint8_t*, std::size_t maxRecords) override {
    const std::size_t size = std::min(left_.size(), maxRecords * kRecordSize);
    const auto block = left_.first(size);
    left_ = left_.subspan(size);
    return block;
  }

 private:
  std::span<const std::uint8_t> left_;
};

struct BlockBuffer {
  std::unique_ptr<std::uint8_t[]> bytes =
      std::make_unique_for_overwrite<std::uint8_t[]>(kRecordsPerRead * kRecordSize);
  std::span<const std::uint8_t> next(RecordBlocks& blocks) {
    return blocks.next(bytes.get(), kRecordsPerRead);
  }
};

// Calls visit(raw record) for each record the blocks give, until it returns false.
template <typename Visit>
void forEachRecord(RecordBlocks& blocks, Visit&& visit) {
  BlockBuffer buffer;
  for (auto block = buffer.next(blocks); !block.empty(); block = buffer.next(blocks)) {
    for (std::size_t at = 0; at < block.size(); at += kRecordSize) {
      if (!visit(block.data() + at)) return;
    }
  }
}

// The rows the range keeps of the blocks' records, at most maxRows.
std::uint64_t countSelected(RecordBlocks& blocks, const recorder::TimeRange& range,
                            std::uint64_t maxRows) {
  std::uint64_t count = 0;
  forEachRecord(blocks, [&](const std::uint8_t* raw) {
    const DateTime moment = recorder::dateTimeOf(recorder::decodeRecord(raw));
    count += range.admits(moment, recorder::isRealDateTime(moment)) ? 1 : 0;
    return count < maxRows;
  });
  return count;
}

// A sample's value: its tenths / 10 as a double, the double nearest the
// decimal the text prints, so that 12.3 here equals 12.3 typed in Python.
// Without a division: 1/10 split in two, the high part short enough that
// tenths * kTenthHigh is exact, gives the nearest double for every one of the
// 65,536 samples (a test compares them all with the CSV's decimals; the sum
// taken exactly, as a fused multiply-add would, gives the same doubles).
// As a float, that double rounded, as numpy rounds 12.3 to float32.
constexpr double kTenthHigh = 0x1.99999999p-4;       // 1/10 to 37 bits
constexpr double kTenthLow = 0x1.3333333333333p-37;  // 1/10 - kTenthHigh, rounded

inline double sampleValue(std::int16_t tenths) {
  const double x = tenths;
  return x * kTenthHigh + x * kTenthLow;
}

// Where the rows go: row r's k-th channel is channels[k * capacity + r];
// timestamps is null when they are not asked for.
template <typename Sample>
struct Columns {
  std::int64_t* timestamps;
  Sample* channels;
  std::uint64_t capacity;
};

// Writes decoded records as rows. One per thread: it remembers the last date
// it converted, since a recorder's records run through a day in order and
// most rows share the date of the row before.
template <typename Sample>
class RowWriter {
 public:
  RowWriter(const Decoding& decoding, const Columns<Sample>& out)
      : missing_(static_cast<Sample>(decoding.missing)), channels_(decoding.channels), out_(out) {}

  void write(const recorder::RecorderRecord& record, const DateTime& moment, bool real,
             std::uint64_t row) {
    if (out_.timestamps != nullptr) out_.timestamps[row] = real ? timestampOf(moment) : kNaT;
    Sample* channel = out_.channels + row;
    for (const std::size_t c : channels_) {
      *channel = valueOf(record, c);
      channel += out_.capacity;
    }
  }

 private:
  // REQUIRES: moment is real.
  std::int64_t timestampOf(const DateTime& moment) {
    const int date = moment.year << 9 | moment.month << 5 | moment.day;
    if (date != date_) {
      date_ = date;
      midnight_ = nanosecondsOf({moment.year, moment.month, moment.day, 0, 0, 0});
    }
    return midnight_ + (std::int64_t{moment.hour} * 3600 + moment.minute * 60 + moment.second) *
                           kNanosecondsPerSecond;
  }

  Sample valueOf(const recorder::RecorderRecord& record, std::size_t c) const {
    return record.hasValue(c) ? static_cast<Sample>(sampleValue(record.Channel[c])) : missing_;
  }

  const Sample missing_;
  const std::vector<std::size_t>& channels_;
  const Columns<Sample> out_;
  int date_ = -1;  // year << 9 | month << 5 | day of midnight_
  std::int64_t midnight_ = 0;
};

// Writes the selected records of the blocks as rows, until out.capacity of
// them; returns the rows written.
template <typename Sample>
std::uint64_t decodeSelectedRows(RecordBlocks& blocks, const Decoding& decoding,
                                 const Columns<Sample>& out) {
  RowWriter<Sample> writer(decoding, out);
  std::uint64_t row = 0;
  if (out.capacity == 0) return 0;
  forEachRecord(blocks, [&](const std::uint8_t* raw) {
    const recorder::RecorderRecord record = recorder::decodeRecord(raw);
    const DateTime moment = recorder::dateTimeOf(record);
    const bool real = recorder::isRealDateTime(moment);
    if (decoding.range.admits(moment, real)) writer.write(record, moment, real, row++);
    return row < out.capacity;
  });
  return row;
}

// Threads that decode a whole read between them, the calling one included.
// Most of a read's time goes to the first touch of the new arrays' pages and to
// decoding, and both divide among threads; reading the file stays in order.
unsigned decodingThreads(std::uint64_t records) {
  constexpr unsigned kMostThreads = 4;
  if (records < 4 * kRecordsPerRead) return 1;  // too little to share
  return static_cast<unsigned>(std::clamp<std::size_t>(files::usableProcessors(), 1, kMostThreads));
}

// Writes each record of the blocks as a row (record i of them to row i), at
// most out.capacity; returns the rows written. Each thread takes a block of
// records in turn and decodes it while the others take theirs.
template <typename Sample>
std::uint64_t decodeAllRows(RecordBlocks& blocks, const Decoding& decoding,
                            const Columns<Sample>& out) {
  std::mutex blocksMutex;
  std::uint64_t taken = 0;  // records taken, so the first row of the next block
  bool ended = false;       // no more blocks, or a thread failed to read one
  convert::runWorkers(decodingThreads(out.capacity), [&] {
    RowWriter<Sample> writer(decoding, out);
    BlockBuffer buffer;
    while (true) {
      std::uint64_t first = 0;
      std::uint64_t rows = 0;
      std::span<const std::uint8_t> block;
      {
        std::lock_guard lock(blocksMutex);
        if (ended) return;
        try {
          block = buffer.next(blocks);
        } catch (...) {
          ended = true;  // the others stop; runWorkers rethrows this
          throw;
        }
        first = taken;
        rows = std::min<std::uint64_t>(block.size() / kRecordSize, out.capacity - taken);
        taken += rows;
        ended = rows == 0 || taken == out.capacity;
      }
      for (std::uint64_t i = 0; i < rows; ++i) {
        const recorder::RecorderRecord record =
            recorder::decodeRecord(block.data() + i * kRecordSize);
        const DateTime moment = recorder::dateTimeOf(record);
        writer.write(record, moment, recorder::isRealDateTime(moment), first + i);
      }
    }
  });
  return taken;
}

template <typename Sample>
std::uint64_t decodeRows(RecordBlocks& blocks, const Decoding& decoding,
                         const Columns<Sample>& out) {
  return decoding.range.limited() ? decodeSelectedRows(blocks, decoding, out)
                                  : decodeAllRows(blocks, decoding, out);
}

// The arrays of a read's rows: numpy's, made with the GIL held, and filled
// without it by fill(Columns<Sample>). Rows past those written are left out
// of the arrays returned (their pages were never touched).
class RowArrays {
 public:
  RowArrays(const Decoding& decoding, std::uint64_t rows)
      : rows_(rows), channelCount_(static_cast<py::ssize_t>(decoding.channels.size())) {
    const auto size = static_cast<py::ssize_t>(rows);
    if (decoding.timestamps) {
      timestamps_ = py::array(py::dtype("datetime64[ns]"), std::vector<py::ssize_t>{size});
    }
    const std::vector<py::ssize_t> shape{size, channelCount_};
    channels_ = decoding.float32 ? py::array(py::array_t<float, py::array::f_style>(shape))
                                 : py::array(py::array_t<double, py::array::f_style>(shape));
  }

  template <typename Sample>
  Columns<Sample> columns() {
    auto* timestamps =
        timestamps_ ? static_cast<std::int64_t*>(timestamps_->mutable_data()) : nullptr;
    return {timestamps, static_cast<Sample*>(channels_.mutable_data()), rows_};
  }

  py::tuple result(std::uint64_t written) const {
    if (written == rows_) return py::make_tuple(timestampsOrNone(), channels_);
    const py::slice used(0, static_cast<py::ssize_t>(written), 1);
    py::object timestamps = timestampsOrNone();
    if (timestamps_) timestamps = (*timestamps_)[used];
    return py::make_tuple(timestamps,
                          channels_[py::make_tuple(used, py::slice(0, channelCount_, 1))]);
  }

 private:
  py::object timestampsOrNone() const {
    return timestamps_ ? py::object(*timestamps_) : py::object(py::none());
  }

  std::uint64_t rows_;
  py::ssize_t channelCount_;
  std::optional<py::array> timestamps_;
  py::array channels_;
};

// Decodes the blocks' records into arrays of `rows` rows (at least the rows
// selected, or those that fit); the GIL is released while decoding.
py::tuple decodeInto(RecordBlocks& blocks, const Decoding& decoding, std::uint64_t rows,
                     const std::function<void()>& afterDecoding = {}) {
  RowArrays arrays(decoding, rows);
  std::uint64_t written = 0;
  {
    py::gil_scoped_release nogil;
    written = decoding.float32 ? decodeRows(blocks, decoding, arrays.columns<float>())
                               : decodeRows(blocks, decoding, arrays.columns<double>());
    if (afterDecoding) afterDecoding();
  }
  return arrays.result(written);
}

// The rows to allocate for a read of `records` records: one a record, at
// most maxRows; with a time range over many records, the rows count() finds
// the range keeping (see kCountFirstAbove), counted without the GIL.
template <typename Count>
std::uint64_t rowsToAllocate(std::uint64_t records, const Decoding& decoding, Count count) {
  const std::uint64_t rows = std::min(records, decoding.maxRows);
  if (!decoding.range.limited() || rows <= kCountFirstAbove) return rows;
  py::gil_scoped_release nogil;
  return count();
}

// Marks a Reader in use for the length of a call: its file position is
// shared state, and its calls run without the GIL.
class InUse {
 public:
  explicit InUse(bool& busy) : busy_(busy) {
    if (busy_) throw std::runtime_error("this Reader is in use by another thread");
    busy_ = true;
  }
  ~InUse() { busy_ = false; }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  bool& busy_;
};

// The arguments every read takes, checked by the Python package beforehand.
Decoding decodingOf(const std::optional<std::string>& start, const std::optional<std::string>& end,
                    double missing, const std::vector<std::size_t>& channels,
                    const std::string& dtype, bool timestamps, std::uint64_t maxRows) {
  Decoding decoding;
  decoding.range = timeRangeOf(start, end);
  decoding.missing = missing;
  for (const std::size_t c : channels) {
    if (c >= kChannelCount) throw py::value_error("no channel " + std::to_string(c));
  }
  decoding.channels = channels;
  if (dtype != "float64" && dtype != "float32") {
    throw py::value_error("dtype must be float64 or float32, not " + dtype);
  }
  decoding.float32 = dtype == "float32";
  decoding.timestamps = timestamps;
  decoding.maxRows = maxRows;
  return decoding;
}

// What a read decodes unless told: every record, all its columns, as
// read_frame reads them.
Decoding everyColumn() {
  std::vector<std::size_t> channels(kChannelCount);
  for (std::size_t c = 0; c < kChannelCount; ++c) channels[c] = c;
  return decodingOf(std::nullopt, std::nullopt, std::numeric_limits<double>::quiet_NaN(), channels,
                    "float64", true, std::numeric_limits<std::uint64_t>::max());
}

// Whether a str or bytes (as os.fspath gives a path) holds a NUL.
bool holdsNul(const py::handle path) {
  if (PyUnicode_Check(path.ptr())) {
    const py::ssize_t at =
        PyUnicode_FindChar(path.ptr(), U'\0', 0, PyUnicode_GetLength(path.ptr()), 1);
    if (at == -2) throw py::error_already_set();
    return at >= 0;
  }
  char* bytes = nullptr;
  py::ssize_t size = 0;
  if (PyBytes_AsStringAndSize(path.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  const std::string_view text(bytes, static_cast<std::size_t>(size));
  return text.find('\0') != std::string_view::npos;
}

// os.fspath of what a reader was given as a file's path, refused as pandas
// and Python's open() refuse it. Bytes, bytearray and memoryview are a
// file's content handed over whole far more often than a path spelt in
// bytes, so they are refused, with a message that never shows them (a 50 MB
// file's repr would make a message of 200 MB); an os.PathLike that gives
// bytes is a path. A NUL ends a name in every system call: refused, never
// cut short.
py::object fspathOf(const py::handle given) {
  PyObject* const object = given.ptr();
  if (PyBytes_Check(object) || PyByteArray_Check(object) || PyMemoryView_Check(object)) {
    throw py::type_error(std::string("a ") + Py_TYPE(object)->tp_name +
                         " object is not taken for a path: to read recorder data held in "
                         "memory, wrap it in io.BytesIO(data); for a path held in bytes, give "
                         "os.fsdecode(path)");
  }
  if (!PyUnicode_Check(object) && !py::hasattr(py::type::handle_of(given), "__fspath__")) {
    throw py::type_error(std::string("a path is a str or an os.PathLike object, not ") +
                         Py_TYPE(object)->tp_name);
  }
  auto path = py::reinterpret_steal<py::object>(PyOS_FSPath(object));
  if (!path) throw py::error_already_set();
  if (holdsNul(path)) throw py::value_error("embedded null byte: no path holds a NUL character");
  return path;
}

// An open recorder file, read from its first record on or from any record
// seek() names; a compressed one (day1.rec.gz) through its decompressor.
// Python's Reader.
class Reader {
 public:
  // A compressed file whose format stores no size (gzip, bzip2) is
  // decompressed once through on opening, for the record count every read
  // is planned by.
  explicit Reader(const py::object& given) {
    const auto path = fspathOf(given).cast<std::filesystem::path>();
    py::gil_scoped_release nogil;  // opening may wait on a slow file system
    reader_ = std::make_unique<RecorderReader>(path);
    reader_->countRecords();
  }

  std::filesystem::path path() const { return file().path(); }
  std::uint64_t fileSize() const { return file().fileSize(); }
  std::uint64_t recordCount() const { return file().recordCount(); }
  std::uint64_t position() const { return file().position(); }

  py::tuple header() const {
    py::tuple values(kHeaderPrintedValues);
    for (std::size_t i = 0; i < kHeaderPrintedValues; ++i) values[i] = file().header().bytes[i];
    return values;
  }
  std::uint64_t trailingBytes() const { return file().trailingBytes(); }
  std::uint64_t missingHeaderBytes() const { return file().missingHeaderBytes(); }
  std::optional<std::string> compression() const {
    const recorder::CompressedFormat* format = file().compression();
    return format ? std::optional<std::string>(format->name) : std::nullopt;
  }
  std::optional<std::string> signature() const {
    const recorder::CompressedFormat* format = file().signature();
    return format ? std::optional<std::string>(format->name) : std::nullopt;
  }
  std::optional<std::string> signatureSuffix() const {
    const recorder::CompressedFormat* format = file().signature();
    if (format == nullptr || format->suffix.empty()) return std::nullopt;
    return std::string(format->suffix);
  }
  py::tuple version() const {
    const files::FileVersion v = file().version();
    return py::make_tuple(v.size, v.modifiedNanoseconds, v.changedNanoseconds);
  }

  void seek(std::uint64_t record) {
    InUse inUse(busy_);
    RecorderReader& reader = file();
    py::gil_scoped_release nogil;
    reader.seekRecord(record);
  }

  // The selected rows of the next min(maxRecords, records left) records, at
  // most decoding.maxRows: (timestamps or None, channels). A file changed
  // since it was opened is an error once they are read (RecorderFileError,
  // "changed while it was read"): its rows could mix old and new bytes. So a
  // whole file read at once, the last block of a file read in blocks, and
  // each part read alone are all checked.
  py::tuple read(std::uint64_t maxRecords, const Decoding& decoding) {
    InUse inUse(busy_);
    const std::uint64_t records = std::min(maxRecords, recordCount() - position());
    const std::uint64_t rows = rowsToAllocate(records, decoding, [&] {
      const std::uint64_t first = position();
      FileBlocks counted(file(), records);
      const std::uint64_t selected = countSelected(counted, decoding.range, decoding.maxRows);
      file().seekRecord(first);
      return selected;
    });
    // Past the rows counted (the file changed in between), rows are dropped, never overrun.
    FileBlocks blocks(file(), records);
    return decodeInto(blocks, decoding, rows, [this] { file().checkUnchanged(); });
  }

  // Lets the file go now rather than when the object is collected, as a
  // Python file's close() does; closing twice does nothing.
  void close() {
    InUse inUse(busy_);
    reader_.reset();
  }
  bool closed() const { return reader_ == nullptr; }

 private:
  RecorderReader& file() const {
    if (!reader_) throw py::value_error("I/O operation on closed file");
    return *reader_;
  }

  std::unique_ptr<RecorderReader> reader_;
  bool busy_ = false;  // read and written with the GIL held
};

// Records already in memory (whole records only), decoded as Reader.read
// decodes them.
py::tuple decodeBuffer(const py::buffer& buffer, const Decoding& decoding) {
  const py::buffer_info info = buffer.request();
  if (info.ndim != 1 || info.itemsize != 1 || (info.ndim == 1 && info.strides[0] != 1)) {
    throw py::value_error("decode needs contiguous bytes");
  }
  const auto size = static_cast<std::size_t>(info.size);
  if (size % kRecordSize != 0) {
    throw py::value_error("decode needs whole records of " + std::to_string(kRecordSize) +
                          " bytes, not " + std::to_string(size) + " bytes");
  }
  const std::span<const std::uint8_t> records(static_cast<const std::uint8_t*>(info.ptr), size);
  const std::uint64_t rows = rowsToAllocate(size / kRecordSize, decoding, [&] {
    MemoryBlocks counted(records);
    return countSelected(counted, decoding.range, decoding.maxRows);
  });
  MemoryBlocks blocks(records);
  return decodeInto(blocks, decoding, rows);
}

void raiseFileError(const files::FileError& error) {
  const std::string& name = error.path().native();
  py::object filename = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<py::ssize_t>(name.size())));
  if (!filename) throw py::error_already_set();
  // Python's OSError shows the file name itself, so only the reason is given.
  const py::object exception =
      py::handle(fileErrorFactory)(error.code().value(), error.reason(), filename);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
}

}  // namespace

PYBIND11_MODULE(_recconvert, module) {
  module.doc() = "Recorder files decoded into numpy arrays; see the recconvert package.";

  // Made by the package's pure-Python module of errors, which is imported
  // first; kept for the life of the interpreter.
  fileErrorFactory =
      py::object(py::module_::import("recconvert._errors").attr("file_error")).release().ptr();

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const files::FileError& error) {
      raiseFileError(error);
    }
  });

  module.attr("HEADER_SIZE") = kHeaderSize;
  module.attr("RECORD_SIZE") = kRecordSize;

  module.def(
      "check_range",
      [](const std::optional<std::string>& start, const std::optional<std::string>& end) {
        timeRangeOf(start, end);
      },
      py::arg("start"), py::arg("end"),
      "Raises ValueError unless start and end (texts or None) make a time range.");

  py::class_<Decoding>(module, "Decoding",
                       "What a read makes of the records: the time range, the value of a "
                       "sample without value, the channels (0..9) in the order wanted, the "
                       "dtype of the channels, whether timestamps are wanted, the most rows.")
      .def(py::init(&decodingOf), py::kw_only(), py::arg("start") = py::none(),
           py::arg("end") = py::none(), py::arg("missing"), py::arg("channels"),
           py::arg("dtype") = "float64", py::arg("timestamps") = true,
           py::arg("max_rows") = std::numeric_limits<std::uint64_t>::max())
      .def_property_readonly("ranged", [](const Decoding& d) { return d.range.limited(); })
      .def_property_readonly("max_rows", [](const Decoding& d) { return d.maxRows; });

  module.def("decode", &decodeBuffer, py::arg("records"), py::arg("decoding"),
             "Decodes whole records held in a bytes-like object: (timestamps or None, "
             "channels), the rows the decoding selects.");

  module.def(
      "fspath", [](const py::handle path) { return fspathOf(path); }, py::arg("path"),
      "os.fspath(path) of a path a reader opens: bytes, bytearray and memoryview raise "
      "TypeError (recorder data in memory is read from io.BytesIO), a NUL ValueError.");

  module.def(
      "compression_of_name",
      [](const std::string& name) -> std::optional<std::string> {
        const recorder::CompressedFormat* format = recorder::compressedFormatOfName(name);
        return format ? std::optional<std::string>(format->name) : std::nullopt;
      },
      py::arg("name"),
      "The compressed format ('gzip', 'xz', 'bzip2', 'zstd') whose suffix the name ends in, "
      "in any case, or None: a file of that name is read through its decompressor.");

  module.def(
      "signature_of",
      [](const py::bytes& first) -> std::optional<py::tuple> {
        const std::string_view bytes = first;
        const recorder::CompressedFormat* format = recorder::compressedFormatWithSignature(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (format == nullptr) return std::nullopt;
        return py::make_tuple(format->description(),
                              format->suffix.empty()
                                  ? py::object(py::none())
                                  : py::object(py::str(std::string(format->suffix))));
      },
      py::arg("first_bytes"),
      "Of a file read as records whose first bytes are a compressed or archive format's "
      "signature: the format as a message names it ('gzip-compressed', 'a zip archive') and "
      "the suffix that reads it decompressed (None for an archive); None for any other.");

  py::class_<Reader>(module, "Reader",
                     "An open recorder file, read record by record in file order.")
      .def(py::init<const py::object&>(), py::arg("path"),
           "Opens the file at path, a str or an os.PathLike (bytes are refused, as fspath "
           "refuses them).")
      .def_property_readonly("path", &Reader::path)
      .def_property_readonly("header", &Reader::header,
                             "The eleven values the header shows (bytes 0..10).")
      .def_property_readonly("file_size", &Reader::fileSize)
      .def_property_readonly("record_count", &Reader::recordCount)
      .def_property_readonly("trailing_bytes", &Reader::trailingBytes)
      .def_property_readonly("missing_header_bytes", &Reader::missingHeaderBytes)
      .def_property_readonly("compression", &Reader::compression,
                             "The format a compressed file is read through, by its name's "
                             "suffix ('gzip', 'xz', 'bzip2', 'zstd'); None for a file read as "
                             "records.")
      .def_property_readonly("signature", &Reader::signature,
                             "The compressed or archive format ('gzip', 'xz', 'bzip2', 'zstd', "
                             "'zip') whose signature the first bytes of a file read as records "
                             "are: likely a compressed file under a recorder file's name; None "
                             "where they are none.")
      .def_property_readonly("signature_suffix", &Reader::signatureSuffix,
                             "The suffix that, added to the name, reads such a file through its "
                             "decompressor ('.gz'); None for an archive and where there is no "
                             "signature.")
      .def_property_readonly("version", &Reader::version,
                             "The file when it was opened: (size, st_mtime_ns, st_ctime_ns).")
      .def_property_readonly("position", &Reader::position, "The index of the next record read.")
      .def("seek", &Reader::seek, py::arg("record"),
           "Makes record the next one read (at most record_count).")
      .def(
          "read",
          [](Reader& reader, std::uint64_t maxRecords, const std::optional<Decoding>& decoding) {
            return reader.read(maxRecords, decoding ? *decoding : everyColumn());
          },
          py::arg("max_records"), py::arg("decoding") = py::none(),
          "Decodes the next max_records records: (timestamps or None, channels), the rows the "
          "decoding selects (every record, its timestamp and ten float64 channels, NaN for a "
          "sample without value, unless given); raises RecorderFileError when the file "
          "changed since it was opened.")
      .def("close", &Reader::close,
           "Closes the file now; any later use raises ValueError. Closing again does nothing.")
      .def_property_readonly("closed", &Reader::closed)
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__", [](Reader& reader, const py::args&) { reader.close(); },
          "Closes the file, as a Python file does at the end of a with block.");
}
