// The WebAssembly module's C interface: what the page's worker (web/src/
// worker.js, through web/src/wasm.js) calls. Every function the module
// exports is here; counts cross as doubles (exact to 2^53, so beyond any
// file's records and bytes), texts as pointers into the module's memory.
//
//   formats      rc_format_named, rc_format_extension (the format table)
//   conversion   rc_options_problem, rc_conversion_new, _piece, _capacity,
//                _feed, _finish, _text, _count, _delete
//   plot scan    rc_scan_new, _piece, _capacity, _feed, _count, _header,
//                _points, _times, _values, _span, _delete
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "formats/csv_format.h"
#include "formats/format_table.h"
#include "recorder/calendar.h"
#include "web/plot_columns.h"
#include "web/stream_conversion.h"

using namespace recorder;
using web::PlotColumns;
using web::RecordPieces;
using web::StreamConversion;

namespace {

// A piece of the file per call: large enough that the calls cost nothing
// per record, small enough that the text of one (4.4 MB at most) is one
// write of the page's.
constexpr std::size_t kPieceBytes = 1 << 20;

// What rc_options_problem finds wrong with a table's options.
enum Problem : int {
  kNone = 0,
  kDelimiterInCells = 1,    // the delimiter can occur inside a cell
  kMissingTooLong = 2,      // the missing text is longer than kMaxMissingSize
  kMissingBreaksCells = 3,  // it holds the delimiter, a quote, CR or LF
  kFromNoDate = 4,
  kToNoDate = 5,
  kToBeforeFrom = 6,
};

struct TableChoice {
  formats::FormatRequest request;
  Problem problem = kNone;
};

std::optional<std::string_view> unlessEmpty(const char* text) {
  return text == nullptr || *text == '\0' ? std::nullopt : std::optional<std::string_view>(text);
}

// The format of the table's row `index`, or null.
const formats::OutputFormat* formatAt(int index) {
  const auto formats = formats::outputFormats();
  return index >= 0 && static_cast<std::size_t>(index) < formats.size() ? &formats[index] : nullptr;
}

// What format is made from: the table's options as rec2txt's --delimiter (0:
// the format's own), --decimal-comma, --missing, --time, --meta, --newline,
// --from and --to give them, checked as it checks them. A format that takes
// none of them (the text) is made as it is, counting only its records (the
// page has the rest from its scan of the file: counting them again costs
// the text's formatting nearly half again).
TableChoice tableChoice(const formats::OutputFormat& format, int delimiter, int decimalComma,
                        const char* missing, int splitTime, int headerComment, int lineFeeds,
                        const char* from, const char* to) {
  TableChoice choice;
  choice.request.countDetails = false;
  if (format.takes.none()) return choice;
  formats::CsvOptions& o = choice.request.layout;
  o.delimiter = delimiter != 0 ? static_cast<char>(delimiter)
                : decimalComma ? format.decimalCommaDelimiter
                               : format.delimiter;
  o.decimalMark = decimalComma ? ',' : '.';
  o.time = splitTime ? formats::TimeColumns::Split : formats::TimeColumns::Iso;
  o.headerComment = headerComment != 0;
  o.lineEnd = lineFeeds ? formats::LineEnd::Lf : formats::LineEnd::CrLf;
  if (!csvOptionsProblem(o).empty()) {
    choice.problem = kDelimiterInCells;
    return choice;
  }
  o.missing = missing == nullptr ? "" : missing;
  if (!csvOptionsProblem(o).empty()) {
    choice.problem =
        o.missing.size() > formats::kMaxMissingSize ? kMissingTooLong : kMissingBreaksCells;
    return choice;
  }
  if (unlessEmpty(from) && !parseDateTime(from, PeriodEnd::First)) {
    choice.problem = kFromNoDate;
  } else if (unlessEmpty(to) && !parseDateTime(to, PeriodEnd::Last)) {
    choice.problem = kToNoDate;
  } else {
    const auto range = parseTimeRange(unlessEmpty(from), unlessEmpty(to), "from", "to");
    if (std::holds_alternative<TimeRangeProblem>(range)) {
      choice.problem = kToBeforeFrom;
    } else {
      choice.request.range = std::get<TimeRange>(range);
    }
  }
  return choice;
}

struct Conversion {
  std::unique_ptr<const formats::RecordFormat> format;
  StreamConversion stream;
  std::string_view text;

  explicit Conversion(std::unique_ptr<const formats::RecordFormat> made)
      : format(std::move(made)), stream(*format, kPieceBytes) {}
};

struct Scan {
  PlotColumns columns;
  RecordPieces pieces;
  web::PlotPoints points;
  double span[2] = {0, 0};

  Scan(PlotColumns c, bool withHeader) : columns(std::move(c)), pieces(withHeader, kPieceBytes) {}
};

double orNaN(std::optional<std::int64_t> value) {
  return value ? static_cast<double>(*value) : std::nan("");
}

}  // namespace

extern "C" {

// The row of the format table that --format name asks for, or -1.
EMSCRIPTEN_KEEPALIVE int rc_format_named(const char* name) {
  const formats::OutputFormat* format = formats::outputFormatNamed(name);
  return format == nullptr ? -1 : static_cast<int>(format - formats::outputFormats().data());
}
// Its outputs' extension (".csv"), a NUL-terminated literal of the table.
EMSCRIPTEN_KEEPALIVE const char* rc_format_extension(int index) {
  const formats::OutputFormat* format = formatAt(index);
  return format == nullptr ? nullptr : format->extension.data();
}

// 0 where the table options are fine for the format of row `format`, else
// what is wrong (Problem); -1 for no such row.
EMSCRIPTEN_KEEPALIVE int rc_options_problem(int format, int delimiter, int decimalComma,
                                            const char* missing, int splitTime, int headerComment,
                                            int lineFeeds, const char* from, const char* to) {
  const formats::OutputFormat* row = formatAt(format);
  if (row == nullptr) return -1;
  return tableChoice(*row, delimiter, decimalComma, missing, splitTime, headerComment, lineFeeds,
                     from, to)
      .problem;
}

// A conversion into the format of row `format` with these table options;
// null where rc_options_problem would not be 0.
EMSCRIPTEN_KEEPALIVE Conversion* rc_conversion_new(int format, int delimiter, int decimalComma,
                                                   const char* missing, int splitTime,
                                                   int headerComment, int lineFeeds,
                                                   const char* from, const char* to) {
  const formats::OutputFormat* row = formatAt(format);
  if (row == nullptr) return nullptr;
  const TableChoice choice = tableChoice(*row, delimiter, decimalComma, missing, splitTime,
                                         headerComment, lineFeeds, from, to);
  if (choice.problem != kNone) return nullptr;
  return new Conversion(makeFormat(*row, choice.request));
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* rc_conversion_piece(Conversion* c) { return c->stream.piece(); }
EMSCRIPTEN_KEEPALIVE double rc_conversion_capacity(Conversion* c) {
  return static_cast<double>(c->stream.pieceCapacity());
}
// Takes size bytes at the piece; the text they complete is at
// rc_conversion_text, this many bytes.
EMSCRIPTEN_KEEPALIVE double rc_conversion_feed(Conversion* c, double size) {
  c->text = c->stream.feed(static_cast<std::size_t>(size));
  return static_cast<double>(c->text.size());
}
EMSCRIPTEN_KEEPALIVE double rc_conversion_finish(Conversion* c) {
  c->text = c->stream.finish();
  return static_cast<double>(c->text.size());
}
EMSCRIPTEN_KEEPALIVE const char* rc_conversion_text(Conversion* c) { return c->text.data(); }

// 0 records read, 1 written, 2 samples without value, 3 invalid timestamps,
// 4 left out by the time range, 5 bytes after the last whole record, 6 header
// bytes the file lacks (so far), 7 bytes read.
EMSCRIPTEN_KEEPALIVE double rc_conversion_count(Conversion* c, int which) {
  const formats::RecordTally& t = c->stream.tally();
  const RecordPieces& p = c->stream.pieces();
  const std::uint64_t counts[] = {p.recordsRead(),
                                  t.written,
                                  t.samplesWithoutValue,
                                  t.invalidTimestamps,
                                  t.outsideRange,
                                  p.partialRecordBytes(),
                                  kHeaderSize - p.headerBytes(),
                                  p.bytesRead()};
  return which >= 0 && which < 8 ? static_cast<double>(counts[which]) : std::nan("");
}
EMSCRIPTEN_KEEPALIVE void rc_conversion_delete(Conversion* c) { delete c; }

// columns 0: the whole file, from its header on, into buckets that widen;
// otherwise that many columns over from..to (seconds), of records from a
// record on (no header).
EMSCRIPTEN_KEEPALIVE Scan* rc_scan_new(double from, double to, int columns) {
  if (columns <= 0) return new Scan(PlotColumns(), true);
  return new Scan(PlotColumns(from, to, static_cast<std::size_t>(columns)), false);
}
EMSCRIPTEN_KEEPALIVE std::uint8_t* rc_scan_piece(Scan* s) { return s->pieces.piece(); }
EMSCRIPTEN_KEEPALIVE double rc_scan_capacity(Scan* s) {
  return static_cast<double>(s->pieces.pieceCapacity());
}
// firstIndex: the file's record number of the scan's first record.
EMSCRIPTEN_KEEPALIVE void rc_scan_feed(Scan* s, double size, double firstIndex) {
  const std::uint64_t next = static_cast<std::uint64_t>(firstIndex) + s->pieces.recordsRead();
  const RecordPieces::Records records = s->pieces.take(static_cast<std::size_t>(size));
  s->columns.add(records.bytes, records.count, next);
}
// 0 records, 1 samples without value, 2 invalid timestamps, 3 records
// placed in the plot, 4 first and 5 last real moment in file order, 6 the
// earliest and 7 the latest (seconds, NaN where none), 8 bytes read,
// 9 bytes after the last whole record, 10 header bytes read.
EMSCRIPTEN_KEEPALIVE double rc_scan_count(Scan* s, int which) {
  const PlotColumns& c = s->columns;
  switch (which) {
    case 0: return static_cast<double>(c.records());
    case 1: return static_cast<double>(c.samplesWithoutValue());
    case 2: return static_cast<double>(c.invalidTimestamps());
    case 3: return static_cast<double>(c.placed());
    case 4: return orNaN(c.firstTime());
    case 5: return orNaN(c.lastTime());
    case 6: return orNaN(c.earliest());
    case 7: return orNaN(c.latest());
    case 8: return static_cast<double>(s->pieces.bytesRead());
    case 9: return static_cast<double>(s->pieces.partialRecordBytes());
    case 10: return static_cast<double>(s->pieces.headerBytes());
    default: return std::nan("");
  }
}
// The 12 header bytes (those not read are 0).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* rc_scan_header(Scan* s) {
  return s->pieces.header().bytes.data();
}
// Reduces to `columns` pixel columns over from..to; returns the points' count,
// their times at rc_scan_times and channel c's values at rc_scan_values.
EMSCRIPTEN_KEEPALIVE double rc_scan_points(Scan* s, double from, double to, int columns) {
  s->points = s->columns.points(from, to, columns > 0 ? static_cast<std::size_t>(columns) : 0);
  return static_cast<double>(s->points.times.size());
}
EMSCRIPTEN_KEEPALIVE const double* rc_scan_times(Scan* s) { return s->points.times.data(); }
EMSCRIPTEN_KEEPALIVE const float* rc_scan_values(Scan* s, int channel) {
  return s->points.values[channel].data();
}
// The records to read again for from..to: the first at [0] and the last at
// [1] of the doubles returned; null where no record has such a moment.
EMSCRIPTEN_KEEPALIVE const double* rc_scan_span(Scan* s, double from, double to) {
  const auto span = s->columns.recordSpan(from, to);
  if (!span) return nullptr;
  s->span[0] = static_cast<double>(span->first);
  s->span[1] = static_cast<double>(span->second);
  return s->span;
}
EMSCRIPTEN_KEEPALIVE void rc_scan_delete(Scan* s) { delete s; }

}  // extern "C"
