// planJobs over a file system held in memory (fake_plan_system.h): which
// files a run converts, where each output goes and what is left alone, for
// each kind of entry and each kind of file in an output's way. rec2txt as a
// whole, over real files and folders, is tested by the child-process tests
// beside this one.
#include "rec2txt/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "tests/rec2txt/fake_plan_system.h"

namespace {

using rec2txt::Job;
using rec2txt_testing::FakePlanSystem;
using rec2txt_testing::kOthersLinkRefusal;
using Disposition = Job::Disposition;
namespace fs = std::filesystem;

// A command line as the cases write it, read by this test's own few rules
// (-r, -f, -u, --fifo, -o PATH, -d PATH; anything else an input): rec2txt's
// own reading of it is tested in command_line_test.cpp.
rec2txt::Options optionsOf(const std::vector<std::string>& words) {
  rec2txt::Options options;
  for (auto word = words.begin(); word != words.end(); ++word) {
    if (*word == "-r") {
      options.recursive = true;
    } else if (*word == "-f") {
      options.force = true;
    } else if (*word == "-u") {
      options.update = true;
    } else if (*word == "--fifo") {
      options.fifo = true;
    } else if (*word == "-o" && word + 1 != words.end()) {
      options.output = *++word;
    } else if (*word == "-d" && word + 1 != words.end()) {
      options.outputDir = *++word;
    } else {
      options.inputs.push_back(*word);
    }
  }
  return options;
}

// "/" between names, also where the system puts "\" (Windows).
std::string withSlashes(std::string text) {
  if (fs::path::preferred_separator != '/') {
    std::replace(text.begin(), text.end(), static_cast<char>(fs::path::preferred_separator), '/');
  }
  return text;
}

// A job as one line: "INPUT -> OUTPUT: convert", "...: up to date",
// "...: skip: PROBLEM", "...: fail: PROBLEM"; no output where none was
// planned, and "(stream)" for an input read as one.
std::string lineOf(const Job& job) {
  std::string line = job.input.generic_string();
  if (!job.output.empty()) line += " -> " + job.output.generic_string();
  switch (job.disposition) {
    case Disposition::Convert: line += ": convert"; break;
    case Disposition::UpToDate: line += ": up to date"; break;
    case Disposition::Skip: line += ": skip"; break;
    case Disposition::Fail: line += ": fail"; break;
  }
  if (!job.problem.empty()) line += ": " + withSlashes(job.problem);
  if (job.stream) line += " (stream)";
  return line;
}

struct PlanCase {
  const char* what;
  void (*files)(FakePlanSystem&);  // what is there before the run
  std::vector<std::string> commandLine;
  std::vector<std::string> jobs;  // lineOf each, in order
};

void expectPlans(std::span<const PlanCase> cases) {
  for (const PlanCase& planCase : cases) {
    SCOPED_TRACE(planCase.what);
    FakePlanSystem system;
    if (planCase.files) planCase.files(system);
    std::vector<std::string> lines;
    for (const Job& job : rec2txt::planJobs(optionsOf(planCase.commandLine), system)) {
      lines.push_back(lineOf(job));
    }
    EXPECT_EQ(lines, planCase.jobs) << testing::PrintToString(planCase.commandLine);
  }
}

// A folder of recorder files in every case, compressed or not, beside what
// is none: a text file, a folder named *.rec (searched with -r), and a
// folder below.
void logsFolder(FakePlanSystem& files) {
  files.addFile("logs/c.Rec");
  files.addFile("logs/A.REC");
  files.addFile("logs/b.rec.gz");
  files.addFile("logs/notes.txt");
  files.addFile("logs/folder.rec/e.rec");
  files.addFile("logs/sub/d.rec");
}

TEST(PlanJobs, FindsTheInputsAndWhereTheirOutputsGo) {
  const PlanCase kCases[] = {
      {"a file named, its output beside it",
       [](FakePlanSystem& files) { files.addFile("logs/A.REC"); },
       {"logs/A.REC"},
       {"logs/A.REC -> logs/A.txt: convert"}},
      {"a compressed file's output is named as the file's own",
       [](FakePlanSystem& files) { files.addFile("day1.rec.gz"); },
       {"day1.rec.gz"},
       {"day1.rec.gz -> day1.txt: convert"}},
      {"a file that is not there is planned: opening it says why",
       nullptr,
       {"gone.rec"},
       {"gone.rec -> gone.txt: convert"}},
      {"a folder: its recorder files in any case and in name order, not those below it",
       logsFolder,
       {"logs"},
       {"logs/A.REC -> logs/A.txt: convert", "logs/b.rec.gz -> logs/b.txt: convert",
        "logs/c.Rec -> logs/c.txt: convert"}},
      {"-r: the folder's whole tree",
       logsFolder,
       {"-r", "logs"},
       {"logs/A.REC -> logs/A.txt: convert", "logs/b.rec.gz -> logs/b.txt: convert",
        "logs/c.Rec -> logs/c.txt: convert",
        "logs/folder.rec/e.rec -> logs/folder.rec/e.txt: convert",
        "logs/sub/d.rec -> logs/sub/d.txt: convert"}},
      {"a folder with no recorder file in it",
       [](FakePlanSystem& files) { files.addFile("empty/deeper/x.rec"); },
       {"empty"},
       {"empty: fail: 'empty' holds no recorder files (*.rec); use -r to search below it"}},
      {"-r: the recorder files below",
       [](FakePlanSystem& files) { files.addFile("empty/deeper/x.rec"); },
       {"-r", "empty"},
       {"empty/deeper/x.rec -> empty/deeper/x.txt: convert"}},
      {"-r: a tree with no recorder file in it",
       [](FakePlanSystem& files) { files.addFolder("bare/deeper"); },
       {"-r", "bare"},
       {"bare: fail: 'bare' holds no recorder files (*.rec)"}},
      {"-d: the folders below the one named are mirrored, so that equal names do not meet",
       [](FakePlanSystem& files) {
         files.addFile("logs/day1/log.rec");
         files.addFile("logs/day2/log.rec");
         files.addFile("top.rec");
         files.addFolder("out");
       },
       {"-r", "-d", "out", "logs", "top.rec"},
       {"logs/day1/log.rec -> out/day1/log.txt: convert",
        "logs/day2/log.rec -> out/day2/log.txt: convert", "top.rec -> out/top.txt: convert"}},
      {"-o: the output of the one input, which is taken as a file even if it is a folder",
       [](FakePlanSystem& files) { files.addFile("logs/a.rec"); },
       {"-o", "all.txt", "logs"},
       {"logs -> all.txt: convert"}},
      {"-o -: standard output", nullptr, {"-o", "-", "day1.rec"}, {"day1.rec -> -: convert"}},
      {"-: standard input, read as a stream",
       nullptr,
       {"-o", "x.txt", "-"},
       {"- -> x.txt: convert (stream)"}},
      {"a folder below that cannot be searched fails by its name; the rest is converted",
       [](FakePlanSystem& files) {
         files.addFile("logs/a.rec");
         files.addFile("logs/locked/b.rec");
         files.lock("logs/locked");
         files.addFile("logs/z.rec");
       },
       {"-r", "logs"},
       {"logs/a.rec -> logs/a.txt: convert",
        "logs/locked: fail: cannot search 'logs/locked': Permission denied",
        "logs/z.rec -> logs/z.txt: convert"}},
      {"a folder named that cannot be searched",
       [](FakePlanSystem& files) { files.lock("locked"); },
       {"locked"},
       {"locked: fail: cannot search 'locked': Permission denied"}},
      {"a FIFO named is refused: opening it would wait for a writer",
       [](FakePlanSystem& files) { files.addSpecial("pipe.rec", fs::file_type::fifo); },
       {"pipe.rec"},
       {"pipe.rec: fail: cannot open 'pipe.rec': not a regular file (a FIFO); use --fifo to read "
        "it to its end"}},
      {"--fifo: a FIFO named is read as a stream",
       [](FakePlanSystem& files) { files.addSpecial("pipe.rec", fs::file_type::fifo); },
       {"--fifo", "pipe.rec"},
       {"pipe.rec -> pipe.txt: convert (stream)"}},
  };
  expectPlans(kCases);
}

// A *.rec entry of a folder that is no regular file is skipped with what it
// is; a link is followed only where it is the user's own (or root's) and
// leads to a file; a link to a folder is never entered.
TEST(PlanJobs, EntriesThatAreNoFilesAndLinksAreSkippedWithTheirReason) {
  const PlanCase kCases[] = {
      {"every kind of entry, with -r",
       [](FakePlanSystem& files) {
         files.addFile("logs/a.rec");
         files.addSpecial("logs/pipe.rec", fs::file_type::fifo);
         files.addSpecial("logs/tty.rec", fs::file_type::character);
         files.addSpecial("logs/disk.rec", fs::file_type::block);
         files.addSpecial("logs/sock.rec", fs::file_type::socket);
         files.addFile("data/x.bin");
         files.addFile("other/z.rec");
         files.addLink("logs/mine.rec", "../data/x.bin");
         files.addLink("logs/theirs.rec", "../data/x.bin", true);
         files.addLink("logs/gone.rec", "../data/missing.bin");
         files.addLink("logs/fifo-link.rec", "pipe.rec");
         files.addLink("logs/folder-link.rec", "../other");
       },
       {"-r", "logs"},
       {"logs/a.rec -> logs/a.txt: convert",
        "logs/disk.rec: skip: 'logs/disk.rec' skipped: not a regular file (a device)",
        "logs/fifo-link.rec: skip: 'logs/fifo-link.rec' skipped: not a regular file (a FIFO)",
        "logs/gone.rec: skip: 'logs/gone.rec' skipped: a symbolic link to nothing",
        "logs/mine.rec -> logs/mine.txt: convert",
        "logs/pipe.rec: skip: 'logs/pipe.rec' skipped: not a regular file (a FIFO)",
        "logs/sock.rec: skip: 'logs/sock.rec' skipped: not a regular file (a socket)",
        "logs/theirs.rec: skip: 'logs/theirs.rec' skipped: " + kOthersLinkRefusal,
        "logs/tty.rec: skip: 'logs/tty.rec' skipped: not a regular file (a device)"}},
      {"a folder reached through a link is no tree to search",
       [](FakePlanSystem& files) {
         files.addFile("other/z.rec");
         files.addLink("logs/elsewhere", "../other");
       },
       {"-r", "logs"},
       {"logs: fail: 'logs' holds no recorder files (*.rec)"}},
      {"a folder named through a link is searched: the user named it",
       [](FakePlanSystem& files) {
         files.addFile("other/z.rec");
         files.addLink("logs", "other", true);
       },
       {"logs"},
       {"logs/z.rec -> logs/z.txt: convert"}},
  };
  expectPlans(kCases);
}

// An output that exists is left alone, replaced (-f), or up to date (-u, when
// it is not older than its input); what must not be replaced is not, -f or
// not: a folder, the input itself or another input of the run (by any name
// of the same file, in any spelling where case is ignored), a file planted
// by a user who may not read the input, another user's link or a link to
// nothing.
TEST(PlanJobs, OutputsThatExist) {
  const PlanCase kCases[] = {
      {"left alone",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec", 100);
         files.addFile("day1.txt", 50);
       },
       {"day1.rec"},
       {"day1.rec -> day1.txt: skip: 'day1.txt' already exists; use --force to replace it"}},
      {"-f: replaced",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec", 100);
         files.addFile("day1.txt", 50);
       },
       {"-f", "day1.rec"},
       {"day1.rec -> day1.txt: convert"}},
      {"-u: older than its input, replaced",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec", 100);
         files.addFile("day1.txt", 99);
       },
       {"-u", "day1.rec"},
       {"day1.rec -> day1.txt: convert"}},
      {"-u: as new as its input, up to date",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec", 100);
         files.addFile("day1.txt", 100);
       },
       {"-u", "day1.rec"},
       {"day1.rec -> day1.txt: up to date"}},
      {"-u: newer, up to date",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec", 100);
         files.addFile("day1.txt", 101);
       },
       {"-u", "day1.rec"},
       {"day1.rec -> day1.txt: up to date"}},
      {"-f: a folder is not replaced",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec");
         files.addFolder("day1.txt");
       },
       {"-f", "day1.rec"},
       {"day1.rec -> day1.txt: skip: 'day1.txt' is a directory"}},
      {"a FIFO: --force is not offered, it would not help",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec");
         files.addSpecial("day1.txt", fs::file_type::fifo);
       },
       {"day1.rec"},
       {"day1.rec -> day1.txt: skip: 'day1.txt' already exists: not a regular file (a FIFO); not "
        "replaced"}},
      {"-f: a file planted by a user who may not read the input fails",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec");
         files.addFile("day1.txt");
         files.plant("day1.txt", "planted by mallory");
       },
       {"-f", "day1.rec"},
       {"day1.rec -> day1.txt: fail: planted by mallory"}},
      {"-f: the input itself",
       [](FakePlanSystem& files) { files.addFile("day1.rec"); },
       {"-f", "-o", "day1.rec", "day1.rec"},
       {"day1.rec -> day1.rec: skip: 'day1.rec' is the input file itself; not overwritten"}},
      {"-f: the input itself by another of its names",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec");
         files.addHardLink("same.rec", "day1.rec");
       },
       {"-f", "-o", "same.rec", "day1.rec"},
       {"day1.rec -> same.rec: skip: 'same.rec' is the input file itself; not overwritten"}},
      {"-f: the input itself spelled otherwise on a card that ignores case",
       [](FakePlanSystem& files) {
         files.mountCaseBlind("card");
         files.addFile("card/day1.rec");
       },
       {"-f", "-o", "card/DAY1.REC", "card/day1.rec"},
       {"card/day1.rec -> card/DAY1.REC: skip: 'card/DAY1.REC' is the input file itself; not "
        "overwritten"}},
      {"-f: another input of the run",
       [](FakePlanSystem& files) {
         files.addFile("x.rec");
         files.addFile("x.txt");
       },
       {"-f", "x.rec", "x.txt"},
       {"x.rec -> x.txt: skip: 'x.txt' is also an input of this run; not overwritten",
        "x.txt -> x.txt: skip: 'x.txt' skipped: its output 'x.txt' is already written from "
        "'x.rec'"}},
      {"-f: another input of the run by another of its names",
       [](FakePlanSystem& files) {
         files.addFile("a.rec");
         files.addFile("b.rec");
         files.addHardLink("a.txt", "b.rec");
       },
       {"-f", "a.rec", "b.rec"},
       {"a.rec -> a.txt: skip: 'a.txt' is also an input of this run; not overwritten",
        "b.rec -> b.txt: convert"}},
      {"-f: another input spelled otherwise on a card that ignores case",
       [](FakePlanSystem& files) {
         files.mountCaseBlind("card");
         files.addFile("card/a.rec");
         files.addFile("card/A.TXT");
       },
       {"-f", "card/a.rec", "card/A.TXT"},
       {"card/a.rec -> card/a.txt: skip: 'card/a.txt' is also an input of this run; not "
        "overwritten",
        "card/A.TXT -> card/A.txt: skip: 'card/A.TXT' skipped: its output 'card/A.txt' is "
        "already written from 'card/a.rec' (as 'card/a.txt': the file system ignores case)"}},
      {"the user's own link is followed to the file it leads to",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec");
         files.addFile("kept/day1.txt");
         files.addLink("day1.txt", "kept/day1.txt");
       },
       {"day1.rec"},
       {"day1.rec -> day1.txt: skip: 'day1.txt' already exists; use --force to replace it"}},
      {"-f: the user's own link to a file, replaced",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec");
         files.addFile("kept/day1.txt");
         files.addLink("day1.txt", "kept/day1.txt");
       },
       {"-f", "day1.rec"},
       {"day1.rec -> day1.txt: convert"}},
      {"-f: another user's link fails",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec");
         files.addFile("kept/day1.txt");
         files.addLink("day1.txt", "kept/day1.txt", true);
       },
       {"-f", "day1.rec"},
       {"day1.rec -> day1.txt: fail: cannot create 'day1.txt': " + kOthersLinkRefusal}},
      {"-f: a link to nothing fails",
       [](FakePlanSystem& files) {
         files.addFile("day1.rec");
         files.addLink("day1.txt", "kept/nothing.txt");
       },
       {"-f", "day1.rec"},
       {"day1.rec -> day1.txt: fail: cannot create 'day1.txt': a symbolic link to a missing file; "
        "not followed"}},
  };
  expectPlans(kCases);
}

// Two inputs whose outputs are one file: the first writes it, the second is
// skipped naming the first; where the file system ignores case, names that
// differ only in case are one file.
// Where the system keeps no file by a name (Windows: a device's), an input
// or an output of that name fails as that, with -f too, whatever the folder
// shows; elsewhere such names are files like any other.
TEST(PlanJobs, NamesWindowsKeepsNoFileByFailAsSuch) {
  const auto plans = [](const std::vector<std::string>& commandLine, bool asWindows) {
    FakePlanSystem system;
    system.addFile("a.rec");
    system.addFile("nul.rec");  // as a Linux share shows it
    system.addFile("logs/aux.rec");
    if (asWindows) system.nameAsWindows();
    std::vector<std::string> lines;
    for (const Job& job : rec2txt::planJobs(optionsOf(commandLine), system)) {
      lines.push_back(lineOf(job));
    }
    return lines;
  };
  const std::string device = "not a regular file (a device)";
  const struct {
    std::vector<std::string> commandLine;
    std::vector<std::string> onWindows;
    std::vector<std::string> elsewhere;
  } cases[] = {
      {{"NUL"}, {"NUL: fail: cannot open 'NUL': " + device}, {"NUL -> NUL.txt: convert"}},
      {{"-f", "nul.rec"},
       {"nul.rec: fail: cannot open 'nul.rec': " + device},
       {"nul.rec -> nul.txt: convert"}},
      {{"-o", "CON", "a.rec"},
       {"a.rec -> CON: fail: cannot create 'CON': " + device + "; not replaced"},
       {"a.rec -> CON: convert"}},
      {{"-f", "-o", "con.txt", "a.rec"},
       {"a.rec -> con.txt: fail: cannot create 'con.txt': " + device + "; not replaced"},
       {"a.rec -> con.txt: convert"}},
      {{"-d", "out", "logs"},
       {"logs/aux.rec -> out/aux.txt: fail: cannot create 'out/aux.txt': " + device +
        "; not replaced"},
       {"logs/aux.rec -> out/aux.txt: convert"}},
      {{"-o", "a.txt.", "a.rec"},
       {"a.rec -> a.txt.: fail: cannot create 'a.txt.': the name ends in a dot, which Windows "
        "drops from names: Explorer could not open the file"},
       {"a.rec -> a.txt.: convert"}},
      {{"*.rec"},
       {"*.rec: fail: cannot open '*.rec': no file matches this pattern"},
       {"*.rec -> *.txt: convert"}},
  };
  for (const auto& [commandLine, onWindows, elsewhere] : cases) {
    EXPECT_EQ(plans(commandLine, true), onWindows) << testing::PrintToString(commandLine);
    EXPECT_EQ(plans(commandLine, false), elsewhere) << testing::PrintToString(commandLine);
  }
}

TEST(PlanJobs, TwoInputsForOneOutput) {
  const auto twoFolders = [](FakePlanSystem& files) {
    files.addFile("one/A.rec");
    files.addFile("two/a.rec");
    files.addFolder("out");
    files.mountCaseBlind("card");
    files.addFolder("card/out");
  };
  const PlanCase kCases[] = {
      {"a file named twice",
       [](FakePlanSystem& files) { files.addFile("a.rec"); },
       {"a.rec", "a.rec"},
       {"a.rec -> a.txt: convert",
        "a.rec -> a.txt: skip: 'a.rec' skipped: its output 'a.txt' is already written from "
        "'a.rec'"}},
      {"a file and its compressed copy",
       [](FakePlanSystem& files) {
         files.addFile("logs/a.rec.gz");
         files.addFile("logs/a.rec");
       },
       {"logs"},
       {"logs/a.rec -> logs/a.txt: convert",
        "logs/a.rec.gz -> logs/a.txt: skip: 'logs/a.rec.gz' skipped: its output 'logs/a.txt' is "
        "already written from 'logs/a.rec'"}},
      {"-d: names that differ in case, where case counts",
       twoFolders,
       {"-d", "out", "one/A.rec", "two/a.rec"},
       {"one/A.rec -> out/A.txt: convert", "two/a.rec -> out/a.txt: convert"}},
      {"-d: the same names on a card that ignores case",
       twoFolders,
       {"-d", "card/out", "one/A.rec", "two/a.rec"},
       {"one/A.rec -> card/out/A.txt: convert",
        "two/a.rec -> card/out/a.txt: skip: 'two/a.rec' skipped: its output 'card/out/a.txt' is "
        "already written from 'one/A.rec' (as 'card/out/A.txt': the file system ignores case)"}},
      {"-d: folders still to be made on such a card",
       twoFolders,
       {"-d", "card/New/Day", "one/A.rec", "two/a.rec"},
       {"one/A.rec -> card/New/Day/A.txt: convert",
        "two/a.rec -> card/New/Day/a.txt: skip: 'two/a.rec' skipped: its output "
        "'card/New/Day/a.txt' is already written from 'one/A.rec' (as 'card/New/Day/A.txt': the "
        "file system ignores case)"}},
      {"two spellings of one folder on such a card",
       [](FakePlanSystem& files) {
         files.mountCaseBlind("card");
         files.addFile("card/Day1/a.rec");
         files.addFile("card/Day1/a.rec.gz");
       },
       {"card/Day1/a.rec", "card/DAY1/A.rec.gz"},
       {"card/Day1/a.rec -> card/Day1/a.txt: convert",
        "card/DAY1/A.rec.gz -> card/DAY1/A.txt: skip: 'card/DAY1/A.rec.gz' skipped: its output "
        "'card/DAY1/A.txt' is already written from 'card/Day1/a.rec' (as 'card/Day1/a.txt': the "
        "file system ignores case)"}},
  };
  expectPlans(kCases);
}

// Where each input is read and its output written: a named input from its
// own folder; one found in a folder named from there, by the folders below
// (entered without following links); the output beside it or, with -d, at
// the same folders below the output folder.
TEST(PlanJobs, InputsAndOutputsArePlacedByTheFolderNamed) {
  struct Placed {
    std::vector<std::string> commandLine;
    rec2txt::Place from;
    rec2txt::Place to;
    bool named;
    bool besideInput;
  };
  const Placed kCases[] = {
      {{"logs/day1/log.rec"},
       {"logs/day1", "", "log.rec"},
       {"logs/day1", "", "log.txt"},
       true,
       true},
      {{"-r", "logs"}, {"logs", "day1", "log.rec"}, {"logs", "day1", "log.txt"}, false, true},
      {{"-r", "-d", "out", "logs"},
       {"logs", "day1", "log.rec"},
       {"out", "day1", "log.txt"},
       false,
       false},
      {{"-o", "x.txt", "logs/day1/log.rec"}, {"logs/day1", "", "log.rec"}, {}, true, false},
  };
  FakePlanSystem files;
  files.addFile("logs/day1/log.rec");
  files.addFolder("out");
  for (const Placed& placed : kCases) {
    SCOPED_TRACE(testing::PrintToString(placed.commandLine));
    const std::vector<Job> jobs = rec2txt::planJobs(optionsOf(placed.commandLine), files);
    ASSERT_EQ(jobs.size(), 1u);
    const Job& job = jobs[0];
    EXPECT_EQ(job.from.root, placed.from.root);
    EXPECT_EQ(job.from.below, placed.from.below);
    EXPECT_EQ(job.from.name, placed.from.name);
    EXPECT_EQ(job.to.root, placed.to.root);
    EXPECT_EQ(job.to.below, placed.to.below);
    EXPECT_EQ(job.to.name, placed.to.name);
    EXPECT_EQ(job.named, placed.named);
    EXPECT_EQ(job.besideInput, placed.besideInput);
  }
}

}  // namespace
