// File names that hold line breaks, escape sequences, quotes or bytes that are
// not UTF-8: messages stay one line each and show nothing a terminal obeys,
// and the JSON summary stays valid with every name recoverable.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/rec2txt/rec2txt_fixture.h"

namespace {

using namespace rec2txt_testing;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::writeFile;

class NamesTest : public Rec2txtTest {};

const struct {
  const char* name;    // without ".rec"
  const char* quoted;  // as an error message names the .rec file
  const char* shown;   // as a summary line names it
} kNames[] = {
    {"plain", "'plain.rec'", "plain.rec"},
    {"day 1", "'day 1.rec'", "'day 1.rec'"},
    {"new\nline", "'new'$'\\n''line.rec'", "'new'$'\\n''line.rec'"},
    {"\033[31mred", "$'\\033''[31mred.rec'", "$'\\033''[31mred.rec'"},
    {"it's", "'it'\\''s.rec'", "'it'\\''s.rec'"},
    {"caf\xe9", "'caf'$'\\351''.rec'", "'caf'$'\\351''.rec'"},  // Latin-1
    {"caf\xc3\xa9", "'caf\xc3\xa9.rec'", "caf\xc3\xa9.rec"},    // UTF-8
    {"tab\there", "'tab'$'\\t''here.rec'", "'tab'$'\\t''here.rec'"},
    {"c1\xc2\x9b", "'c1'$'\\302\\233''.rec'", "'c1'$'\\302\\233''.rec'"},  // a C1 control
};

TEST_F(NamesTest, ErrorsQuoteNamesAsTheShellWould) {
  for (const auto& n : kNames) {
    const ProcessResult result = rec2txt({std::string(n.name) + ".rec"});
    EXPECT_EQ(result.exitStatus, kSomeFailed);
    EXPECT_EQ(result.err, "rec2txt: error: cannot open " + std::string(n.quoted) +
                              ": No such file or directory\n");
  }
}

TEST_F(NamesTest, SummaryLinesShowNamesPlainOnlyWhenSafe) {
  for (const auto& n : kNames) {
    const std::string name = n.name;
    makeInput(name + ".rec");
    writeFile(dir / (name + ".txt"), "in the way");
    const ProcessResult result = rec2txt({"-f", name + ".rec"});
    EXPECT_EQ(result.exitStatus, kAllConverted) << result.err;
    std::string output = n.shown;
    output.replace(output.rfind(".rec"), 4, ".txt");
    EXPECT_EQ(result.err.rfind(std::string(n.shown) + " -> " + output + ": 3 records, ", 0), 0u)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.find('\033'), std::string::npos) << result.err;

    const ProcessResult refused = rec2txt({name + ".rec"});
    std::string quotedOutput = n.quoted;
    quotedOutput.replace(quotedOutput.rfind(".rec"), 4, ".txt");
    EXPECT_EQ(refused.err,
              "rec2txt: error: " + quotedOutput + " already exists; use --force to replace it\n");
  }
}

// JSON text is UTF-8: a name that is not has its bad bytes shown as U+FFFD and
// all its bytes in hexadecimal beside it, under "input_bytes" and "output_bytes".
TEST_F(NamesTest, JsonSummaryStaysValidAndKeepsEveryName) {
  std::vector<std::string> args = {"--summary", "json", "-d", "out"};
  std::filesystem::create_directory(dir / "out");
  for (const auto& n : kNames) args.push_back(makeInput(std::string(n.name) + ".rec").filename());
  args.push_back("gone\xff.rec");
  const ProcessResult result = rec2txt(args);
  ASSERT_EQ(result.exitStatus, kSomeFailed) << result.err;

  nlohmann::json document;
  ASSERT_NO_THROW(document = nlohmann::json::parse(result.out)) << result.out;
  const auto hex = [](const std::string& bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
      text += "0123456789abcdef"[byte >> 4];
      text += "0123456789abcdef"[byte & 15];
    }
    return text;
  };
  const auto& files = document.at("files");
  ASSERT_EQ(files.size(), std::size(kNames) + 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string input = args[4 + i];
    const std::string output = "out/" + input.substr(0, input.size() - 4) + ".txt";
    const bool utf8 =
        input.find("\xe9") == std::string::npos && input.find("\xff") == std::string::npos;
    const auto& entry = files[i];
    if (utf8) {
      EXPECT_EQ(entry.at("input"), input);
      EXPECT_EQ(entry.at("output"), output);
      EXPECT_FALSE(entry.contains("input_bytes")) << entry;
    } else {
      EXPECT_NE(entry.at("input").get<std::string>().find("\xef\xbf\xbd"), std::string::npos)
          << entry;  // U+FFFD
      EXPECT_EQ(entry.at("input_bytes"), hex(input));
      EXPECT_EQ(entry.at("output_bytes"), hex(output));
    }
  }
  EXPECT_EQ(files.back().at("error"),
            "cannot open 'gone'$'\\377''.rec': No such file or directory");

  // What scripts do with it: Python reads the document and recovers each name.
  writeFile(dir / "summary.json", result.out);
  const ProcessResult python =
      testing_support::runProcess("/usr/bin/python3",
                                  {"-c",
                                   "import json, os, sys\n"
                                   "for f in json.load(open('summary.json'))['files']:\n"
                                   "    name = os.fsdecode(bytes.fromhex(f['input_bytes'])) if "
                                   "'input_bytes' in f else f['input']\n"
                                   "    sys.stdout.buffer.write(os.fsencode(name) + b'\\0')\n"},
                                  dir.path());
  ASSERT_EQ(python.exitStatus, 0) << python.err;
  std::string expected;
  for (std::size_t i = 4; i < args.size(); ++i) expected += args[i] + '\0';
  EXPECT_EQ(python.out, expected);
}

}  // namespace
