// A recorder file converted as its bytes arrive, in pieces of any size: what
// the page's worker feeds from the browser's stream of the file. The whole
// records of each piece are formatted through a RecordFormat, as the
// converter does a block of a file (convert/converter.h); no file layer, no
// threads.
#ifndef WEB_STREAM_CONVERSION_H_
#define WEB_STREAM_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/record_format.h"
#include "web/record_pieces.h"

namespace web {

class StreamConversion {
 public:
  // pieceCapacity: the most bytes one feed() is given.
  StreamConversion(const formats::RecordFormat& format, std::size_t pieceCapacity);

  // Where the caller puts the next piece of the file.
  std::uint8_t* piece() { return pieces_.piece(); }
  std::size_t pieceCapacity() const { return pieces_.pieceCapacity(); }

  // Takes the size bytes at piece() and returns the text they complete: the
  // header's text once the header is whole, then the lines of the records
  // now whole. The text stays valid until the next call.
  std::string_view feed(std::size_t size);
  // After the last piece: the header's text where the file was shorter than
  // the header (its missing bytes read as 0), else nothing.
  std::string_view finish();

  const formats::RecordTally& tally() const { return tally_; }
  const RecordPieces& pieces() const { return pieces_; }

 private:
  std::size_t putHeaderText();

  const formats::RecordFormat& format_;
  RecordPieces pieces_;
  std::vector<char> text_;
  bool headerWritten_ = false;
  formats::RecordTally tally_;
};

}  // namespace web

#endif  // WEB_STREAM_CONVERSION_H_
