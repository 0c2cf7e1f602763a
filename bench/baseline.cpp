// rec_baseline: the yardstick for rec2txt's speed. It converts a recorder file
// the way a direct, unoptimised port does: one fread per record, the samples
// scaled as single-precision floats through a long double 0.1, and one fprintf
// per line. It shares no code with recorder/ on purpose, so that the benchmark
// also cross-checks rec2txt's bytes against an independent implementation.
//
// Usage: rec_baseline INPUT.rec OUTPUT.txt
#include <cstdio>

namespace {

// Month byte 0 prints three spaces; a byte above 12 has no name and prints
// "???" so the line keeps its width (as rec2txt does).
const char* const kMonthNames[13] = {"   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* monthName(unsigned char month) { return month <= 12 ? kMonthNames[month] : "???"; }

void decodeChannels(const unsigned char* record, float* channels) {
  for (int i = 0; i < 10; ++i) {
    const unsigned char high = record[2 * i];
    const unsigned char low = record[2 * i + 1];
    if (high == 0x80) {  // a sample without value
      channels[i] = 0.0f;
      continue;
    }
    float value = static_cast<float>(high * 256 + low);
    if (value >= 32768.0f) value -= 65536.0f;
    channels[i] = value;
  }
  for (int i = 0; i < 10; ++i) channels[i] = static_cast<float>(channels[i] * 0.1L);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rec_baseline INPUT.rec OUTPUT.txt\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  // Binary mode with explicit CR LF: the converted file ends every line so on
  // every platform.
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    std::fclose(in);
    return 1;
  }

  unsigned char header[12] = {};  // bytes a short file lacks print as 0
  if (std::fread(header, 1, sizeof header, in) < sizeof header && std::ferror(in)) {
    std::perror(argv[1]);
    std::fclose(in);
    std::fclose(out);
    return 1;
  }
  std::fprintf(out, " %6d  %6d  %6d  %6d  %6d  %6d  %6d  %6d  %6d  %6d  %6d\r\n", header[0],
               header[1], header[2], header[3], header[4], header[5], header[6], header[7],
               header[8], header[9], header[10]);

  unsigned char record[28];
  float c[10];
  while (std::fread(record, 1, sizeof record, in) == sizeof record) {
    decodeChannels(record, c);
    std::fprintf(out,
                 " %6.1f  %6.1f  %6.1f  %6.1f  %6.1f  %6.1f  %6.1f  %6.1f  %6.1f  %6.1f"
                 "  %2d:%2d:%2d  %4d-%s-%2d\r\n",
                 c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], record[20], record[21],
                 record[22], 1792 + record[24], monthName(record[25]), record[26]);
  }

  const bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  const bool writeFailed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || writeFailed || readFailed) {
    std::fprintf(stderr, "rec_baseline: %s\n", readFailed ? "read error" : "write error");
    return 1;
  }
  return 0;
}
