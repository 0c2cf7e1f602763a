// recconvert._recconvert: recorder files decoded by recorder/ straight into
// numpy arrays, with no text in between. The Python package around it
// (recconvert/__init__.py) builds the pandas frames and checks arguments.
//
// Each record becomes one row:
//   timestamp  datetime64[ns], the recorder's local clock taken as it is;
//              NaT when the clock fields name no real moment
//   ch0..ch9   float64, the sample in tenths divided by ten (the value the
//              text prints), or the caller's `missing` for a sample without value
// The channels come as one (rows, 10) array in Fortran order, so that each
// channel is contiguous and pandas takes the whole array as its block of
// floats without copying it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "recorder/calendar.h"
#include "recorder/converter.h"
#include "recorder/layout.h"

namespace py = pybind11;
using recorder::DateTime;
using recorder::DateTimeKey;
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

// The exception for a file that cannot be opened or read: an OSError with the
// errno, the reason and the file name. Created when the module is imported.
PyObject* recorderFileError = nullptr;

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

// Which records become rows: all of them, or with a start or an end only
// those whose real moment lies between the two (both included), as the CSV's
// --from/--to select them.
struct Selection {
  bool ranged = false;
  DateTimeKey from = 0;
  DateTimeKey to = std::numeric_limits<DateTimeKey>::max();

  bool admits(const DateTime& moment, bool real) const {
    if (!ranged) return true;
    if (!real) return false;
    const DateTimeKey key = recorder::keyOf(moment);
    return key >= from && key <= to;
  }
};

DateTimeKey keyOfText(const std::string& text, const char* name, recorder::PeriodEnd end) {
  const auto moment = recorder::parseDateTime(text, end);
  if (!moment) {
    throw py::value_error(std::string(name) + " '" + text +
                          "' is no real date and time; give 2009-07-03, 2009-07-03T14:05 or "
                          "2009-07-03T14:05:09");
  }
  return recorder::keyOf(*moment);
}

// A date alone as the end includes its whole day, as in --to.
Selection selectionOf(const std::optional<std::string>& start,
                      const std::optional<std::string>& end) {
  Selection selection;
  selection.ranged = start.has_value() || end.has_value();
  if (start) selection.from = keyOfText(*start, "start", recorder::PeriodEnd::First);
  if (end) selection.to = keyOfText(*end, "end", recorder::PeriodEnd::Last);
  if (selection.from > selection.to) {
    throw py::value_error("end '" + *end + "' is before start '" + *start + "'");
  }
  return selection;
}

// Calls visit(raw record) for each of the next `records` records of the file.
template <typename Visit>
void forEachRecord(RecorderReader& reader, std::uint64_t records, Visit&& visit) {
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kRecordsPerRead * kRecordSize);
  while (records > 0) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(records, kRecordsPerRead));
    const std::size_t got = reader.readRecords(block.get(), wanted);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) visit(block.get() + i * kRecordSize);
    records -= got;
  }
}

std::uint64_t countSelected(RecorderReader& reader, std::uint64_t records,
                            const Selection& selection) {
  std::uint64_t count = 0;
  forEachRecord(reader, records, [&](const std::uint8_t* raw) {
    const DateTime moment = recorder::dateTimeOf(recorder::decodeRecord(raw));
    count += selection.admits(moment, recorder::isRealDateTime(moment)) ? 1 : 0;
  });
  return count;
}

// A sample's value: its tenths / 10 as a double, the double nearest the
// decimal the text prints, so that 12.3 here equals 12.3 typed in Python.
// Without a division: 1/10 split in two, the high part short enough that
// tenths * kTenthHigh is exact, gives the nearest double for every one of the
// 65,536 samples (a test compares them all with the CSV's decimals; the sum
// taken exactly, as a fused multiply-add would, gives the same doubles).
constexpr double kTenthHigh = 0x1.99999999p-4;       // 1/10 to 37 bits
constexpr double kTenthLow = 0x1.3333333333333p-37;  // 1/10 - kTenthHigh, rounded

inline double sampleValue(std::int16_t tenths) {
  const double x = tenths;
  return x * kTenthHigh + x * kTenthLow;
}

// Where the rows go: row r's channel c is channels[c * capacity + r].
struct Columns {
  std::int64_t* timestamps;
  double* channels;
  std::uint64_t capacity;
};

// Writes decoded records as rows. One per thread: it remembers the last date
// it converted, since a recorder's records run through a day in order and
// most rows share the date of the row before.
class RowWriter {
 public:
  RowWriter(double missing, const Columns& out) : missing_(missing), out_(out) {}

  void write(const recorder::RecorderRecord& record, const DateTime& moment, bool real,
             std::uint64_t row) {
    out_.timestamps[row] = real ? timestampOf(moment) : kNaT;
    double* channel = out_.channels + row;
    for (std::size_t c = 0; c < kChannelCount; ++c, channel += out_.capacity) {
      *channel = record.hasValue(c) ? sampleValue(record.Channel[c]) : missing_;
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

  const double missing_;
  const Columns out_;
  int date_ = -1;  // year << 9 | month << 5 | day of midnight_
  std::int64_t midnight_ = 0;
};

// Reads the next `records` records and writes the selected ones as rows, at
// most out.capacity of them; returns the rows written.
std::uint64_t decodeSelectedRows(RecorderReader& reader, std::uint64_t records,
                                 const Selection& selection, double missing, const Columns& out) {
  RowWriter writer(missing, out);
  std::uint64_t row = 0;
  forEachRecord(reader, records, [&](const std::uint8_t* raw) {
    const recorder::RecorderRecord record = recorder::decodeRecord(raw);
    const DateTime moment = recorder::dateTimeOf(record);
    const bool real = recorder::isRealDateTime(moment);
    if (!selection.admits(moment, real) || row == out.capacity) return;
    writer.write(record, moment, real, row++);
  });
  return row;
}

// Threads that decode a whole read between them, the calling one included.
// Most of a read's time goes to the first touch of the new arrays' pages and to
// decoding, and both divide among threads; reading the file stays in order.
unsigned decodingThreads(std::uint64_t records) {
  constexpr unsigned kMostThreads = 4;
  if (records < 4 * kRecordsPerRead) return 1;  // too little to share
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

// Reads the next `records` records and writes each as a row (record i of
// them to row i); returns the rows written. Each thread reads a block of
// records in turn and decodes it while the others read theirs.
std::uint64_t decodeAllRows(RecorderReader& reader, std::uint64_t records, double missing,
                            const Columns& out) {
  std::mutex readerMutex;
  std::uint64_t taken = 0;  // records read, so the first row of the next block
  bool ended = false;       // the file ended early
  std::exception_ptr error;
  const auto decode = [&] {
    RowWriter writer(missing, out);
    const auto block =
        std::make_unique_for_overwrite<std::uint8_t[]>(kRecordsPerRead * kRecordSize);
    while (true) {
      std::uint64_t first = 0;
      std::size_t got = 0;
      {
        std::lock_guard lock(readerMutex);
        if (error || ended || taken == records) return;
        try {
          got = reader.readRecords(block.get(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                    records - taken, kRecordsPerRead)));
        } catch (...) {
          error = std::current_exception();
          return;
        }
        ended = got == 0;
        first = taken;
        taken += got;
      }
      for (std::size_t i = 0; i < got; ++i) {
        const std::uint8_t* raw = block.get() + i * kRecordSize;
        const recorder::RecorderRecord record = recorder::decodeRecord(raw);
        const DateTime moment = recorder::dateTimeOf(record);
        writer.write(record, moment, recorder::isRealDateTime(moment), first + i);
      }
    }
  };
  std::vector<std::jthread> helpers;
  try {
    for (unsigned i = 1; i < decodingThreads(records); ++i) helpers.emplace_back(decode);
  } catch (const std::system_error&) {
    // No more threads to be had: those started and this one do the work.
  }
  decode();
  helpers.clear();  // joins them
  if (error) std::rethrow_exception(error);
  return taken;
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

// An open recorder file, read from its first record on or from any record
// seek() names. Python's Reader.
class Reader {
 public:
  explicit Reader(const std::filesystem::path& path) {
    py::gil_scoped_release nogil;  // opening may wait on a slow file system
    reader_ = std::make_unique<RecorderReader>(path);
  }

  std::filesystem::path path() const { return reader_->path(); }
  std::uint64_t fileSize() const { return reader_->fileSize(); }
  std::uint64_t recordCount() const { return reader_->recordCount(); }
  std::uint64_t position() const { return reader_->position(); }

  py::tuple header() const {
    py::tuple values(kHeaderPrintedValues);
    for (std::size_t i = 0; i < kHeaderPrintedValues; ++i) values[i] = reader_->header().bytes[i];
    return values;
  }
  std::uint64_t trailingBytes() const { return reader_->trailingBytes(); }
  std::uint64_t missingHeaderBytes() const { return reader_->missingHeaderBytes(); }

  void seek(std::uint64_t record) {
    InUse inUse(busy_);
    py::gil_scoped_release nogil;
    reader_->seekRecord(record);
  }

  // The selected rows of the next min(maxRecords, records left) records:
  // (timestamps, channels). A file changed since it was opened is an error
  // once they are read (RecorderFileError, "changed while it was read"): its
  // rows could mix old and new bytes. So a whole file read at once, the last
  // block of a file read in blocks, and each part read alone are all checked.
  py::tuple read(std::uint64_t maxRecords, const std::optional<std::string>& start,
                 const std::optional<std::string>& end, double missing) {
    const Selection selection = selectionOf(start, end);
    InUse inUse(busy_);
    const std::uint64_t records = std::min(maxRecords, recordCount() - position());
    std::uint64_t rows = records;
    if (selection.ranged && records > kCountFirstAbove) {
      py::gil_scoped_release nogil;
      const std::uint64_t first = position();
      rows = countSelected(*reader_, records, selection);
      reader_->seekRecord(first);
    }

    const auto size = static_cast<py::ssize_t>(rows);
    py::array timestamps(py::dtype("datetime64[ns]"), std::vector<py::ssize_t>{size});
    py::array_t<double, py::array::f_style> channels(
        {size, static_cast<py::ssize_t>(kChannelCount)});
    const Columns out{static_cast<std::int64_t*>(timestamps.mutable_data()),
                      channels.mutable_data(), rows};
    std::uint64_t written = 0;
    {
      py::gil_scoped_release nogil;
      // Past the rows counted (the file changed in between), rows are dropped, never overrun.
      written = selection.ranged ? decodeSelectedRows(*reader_, records, selection, missing, out)
                                 : decodeAllRows(*reader_, records, missing, out);
      reader_->checkUnchanged();
    }
    if (written == rows) return py::make_tuple(timestamps, channels);
    // Unused rows were never written, so their pages were never touched.
    const py::slice used(0, static_cast<py::ssize_t>(written), 1);
    return py::make_tuple(timestamps[used],
                          channels[py::make_tuple(used, py::slice(0, kChannelCount, 1))]);
  }

 private:
  std::unique_ptr<RecorderReader> reader_;
  bool busy_ = false;  // read and written with the GIL held
};

// FileError's message is "cannot <operation> '<path>': <reason>"; Python's
// OSError shows the file name itself, so only the reason is kept.
std::string reasonOf(const recorder::FileError& error) {
  const std::string message = error.what();
  const std::string marker = "'" + error.path().string() + "': ";
  const std::size_t at = message.find(marker);
  return at == std::string::npos ? message : message.substr(at + marker.size());
}

void raiseFileError(const recorder::FileError& error) {
  const std::string& name = error.path().native();
  py::object filename = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<py::ssize_t>(name.size())));
  if (!filename) throw py::error_already_set();
  const py::tuple arguments = py::make_tuple(error.code().value(), reasonOf(error), filename);
  PyErr_SetObject(recorderFileError, arguments.ptr());
}

}  // namespace

PYBIND11_MODULE(_recconvert, module) {
  module.doc() = "Recorder files decoded into numpy arrays; see the recconvert package.";

  recorderFileError = PyErr_NewExceptionWithDoc(
      "recconvert.RecorderFileError",
      "A recorder file that cannot be opened or read (missing, not a regular file, a read "
      "error, a file that changed while it was read). An OSError: errno, strerror (the reason) and "
      "filename are set.",
      PyExc_OSError, nullptr);
  if (recorderFileError == nullptr) throw py::error_already_set();
  module.add_object("RecorderFileError", py::handle(recorderFileError));

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const recorder::FileError& error) {
      raiseFileError(error);
    }
  });

  module.def(
      "check_range",
      [](const std::optional<std::string>& start, const std::optional<std::string>& end) {
        selectionOf(start, end);
      },
      py::arg("start"), py::arg("end"),
      "Raises ValueError unless start and end (texts or None) make a time range.");

  py::class_<Reader>(module, "Reader",
                     "An open recorder file, read record by record in file order.")
      .def(py::init<const std::filesystem::path&>(), py::arg("path"))
      .def_property_readonly("path", &Reader::path)
      .def_property_readonly("header", &Reader::header,
                             "The eleven values the header shows (bytes 0..10).")
      .def_property_readonly("file_size", &Reader::fileSize)
      .def_property_readonly("record_count", &Reader::recordCount)
      .def_property_readonly("trailing_bytes", &Reader::trailingBytes)
      .def_property_readonly("missing_header_bytes", &Reader::missingHeaderBytes)
      .def_property_readonly("position", &Reader::position, "The index of the next record read.")
      .def("seek", &Reader::seek, py::arg("record"),
           "Makes record the next one read (at most record_count).")
      .def("read", &Reader::read, py::arg("max_records"), py::kw_only(),
           py::arg("start") = py::none(), py::arg("end") = py::none(), py::arg("missing"),
           "Decodes the next max_records records: (timestamps, channels), the selected rows; "
           "raises RecorderFileError when the file changed since it was opened.");
}
