// The sizes of recorder file at which a converter's edges lie, for the tests
// of every converter.
#ifndef TESTS_CONVERT_SIZES_THAT_MATTER_H_
#define TESTS_CONVERT_SIZES_THAT_MATTER_H_

#include <cstddef>
#include <vector>

#include "convert/conversion.h"

namespace convert_testing {

// Nothing; one byte; the header a byte short, whole and a byte over; the
// first record a byte short, whole and a byte over; a record cut short after
// three; a block of records less a record, whole and a record over; two
// blocks and a bit; many records.
inline std::vector<std::size_t> sizesThatMatter() {
  constexpr std::size_t block = convert::kBlockBytes;
  return {0,
          1,
          11,
          12,
          13,
          39,
          40,
          41,
          12 + 28 * 3 + 27,
          12 + block - 28,
          12 + block,
          12 + block + 28,
          12 + 2 * block + 5,
          12 + 28 * 10000 + 1};
}

}  // namespace convert_testing

#endif  // TESTS_CONVERT_SIZES_THAT_MATTER_H_
