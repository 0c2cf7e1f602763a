// A slow converter written for obviousness, not speed: the yardstick the fast
// converter is checked against. Integer arithmetic only, one field at a time.
#ifndef TESTS_SUPPORT_REFERENCE_CONVERTER_H_
#define TESTS_SUPPORT_REFERENCE_CONVERTER_H_

#include <string>

namespace testing_support {

// The complete converted text of a recorder file whose bytes are fileBytes.
std::string referenceConvert(const std::string& fileBytes);

// One record line (with CR LF) of the 28 bytes at record.
std::string referenceRecordLine(const unsigned char* record);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_REFERENCE_CONVERTER_H_
