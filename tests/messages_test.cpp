// The programs' words, end to end through the real binaries: refusals in
// plain words with the nearest option to a misspelt one, help that fits a
// terminal, and the manual pages and completions against what the
// programs themselves say they take (options and places).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "deep/deep.h"
#include "platform/text.h"
#include "terminal.h"
#include "testdir.h"

namespace {

std::string SourceFile(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadBytes(std::string(ZOOMPLAY_SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

ProgramResult RunNamed(const std::string& program, const std::vector<std::string>& arguments, const std::string& dir) {
  return program == "zoomplay" ? RunZoomplay(arguments, dir) : RunZoomrec(arguments, dir);
}

std::string Words(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& word : arguments) text += "'" + word + "' ";
  return text;
}

// Every match of the pattern's first group, in order.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex expression(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  return found;
}

std::set<std::string> SetOf(const std::vector<std::string>& items) { return {items.begin(), items.end()}; }

// The lines of a manual page's section, from ".SH NAME" to the next ".SH".
std::string ManualSection(const std::string& page, const std::string& name) {
  const size_t from = page.find("\n.SH " + name + "\n");
  if (from == std::string::npos) return "";
  const size_t to = page.find("\n.SH ", from + 1);
  return page.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The long options a manual page's OPTIONS section describes: the "--name"
// of every tag line (".B", ".BI" after ".TP").
std::set<std::string> ManualOptions(const std::string& page) {
  std::string section = ManualSection(page, "OPTIONS");
  std::set<std::string> options;
  for (const std::string& tag : Matches(section, R"(\n\.TP\n(\.BI? [^\n]*))"))
    for (const std::string& name : Matches(std::regex_replace(tag, std::regex(R"(\\-)"), "-"), R"((--[a-z][a-z-]*))"))
      options.insert(name);
  return options;
}

// The long options --help lists, one a line in its Options: block.
std::set<std::string> HelpOptions(const std::string& help) {
  return SetOf(Matches(help, R"(\n  (?:-h,)?(--[a-z][a-z-]*))"));
}

// The names of the places a manual page's PLACES section describes.
std::set<std::string> ManualPlaces(const std::string& page) {
  return SetOf(Matches(ManualSection(page, "PLACES"), R"(\n\.TP\n\.B ([a-z]+)\n)"));
}

std::set<std::string> TablePlaces() {
  std::set<std::string> names;
  for (const Place& place : Places()) names.insert(place.name);
  return names;
}

const char* const kPrograms[] = {"zoomplay", "zoomrec"};

// ---------------------------------------------------------------------------
// Refusals

// Each refusal is one plain line (and, for a word the parser could not
// take, the pointer to --help): what was given, what is wrong, what fits.
// None of the parser's own words ("required", "INT", "not expected") shows.
TEST(Messages, RefusalsAreOnePlainLine) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    std::string message;  // the first line after "PROGRAM: "
    bool helpHint = true;
  };
  const std::string iterations = "N is a whole number of iterations from 1 to 100000000";
  const Case cases[] = {
      {"zoomrec", {"--stpes", "5", "x.fra"}, "unknown option '--stpes' (did you mean --steps?)"},
      {"zoomrec", {"--Steps", "5", "x.fra"}, "unknown option '--Steps' (did you mean --steps?)"},
      {"zoomrec", {"--find-minibrto", "x.fra"}, "unknown option '--find-minibrto' (did you mean --find-minibrot?)"},
      {"zoomrec", {"--stpes=5", "x.fra"}, "unknown option '--stpes=5' (did you mean --steps?)"},
      {"zoomrec", {"--bogus", "-x", "x.fra"}, "unknown options '--bogus' and '-x'"},
      {"zoomrec", {"--center", "-0.5"}, "--center needs 2 values: --center RE IM"},
      {"zoomrec", {"--steps"}, "--steps needs a value: --steps N"},
      {"zoomrec", {"--maxiter", "0", "x.fra"}, "--maxiter: '0' is too small; " + iterations},
      {"zoomrec", {"--maxiter", "100000001", "x.fra"}, "--maxiter: '100000001' is too large; " + iterations},
      {"zoomrec", {"--maxiter", "many", "x.fra"}, "--maxiter: 'many' is not a whole number; " + iterations},
      {"zoomrec", {"a.fra", "b.fra"}, "one recording at a time: leave out 'b.fra'"},
      {"zoomrec", {}, "name the recording to write, such as zoom0001.fra"},
      {"zoomrec", {"--steps", "5"}, "name the recording to write, such as zoom0001.fra"},
      {"zoomrec", {"--list-places=all"}, "--list-places takes no value, not 'all'"},
      {"zoomrec",
       {"--width", "1e-999999999", "x.fra"},
       "--width 1e-999999999 is too small to represent: the narrowest width taken is 1e-1000000, far narrower than "
       "any recording reaches",
       false},
      {"zoomrec",
       {"--width", "1e+999999999", "x.fra"},
       "--width 1e+999999999 is too wide: the set lies within 2 of the origin; at most 100",
       false},
      {"zoomrec",
       {"--width", "-1e-999999999", "x.fra"},
       "--width must be a positive number, not '-1e-999999999'",
       false},
      {"zoomrec",
       {"--width", "1e+400", "x.fra"},
       "--width 1e+400 is too wide: the set lies within 2 of the origin; at most 100",
       false},
      {"zoomplay", {"--dmeo"}, "unknown option '--dmeo' (did you mean --demo?)"},
      {"zoomplay", {"--max-step", "5", "--demo"}, "unknown option '--max-step' (did you mean --max-steps?)"},
      {"zoomplay", {"--list-place"}, "unknown option '--list-place' (did you mean --list-places?)"},
      {"zoomplay", {"--headless=maybe"}, "--headless takes no value, not 'maybe'"},
      {"zoomplay", {"--bogus"}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + Words(c.arguments));
    TempDir dir;
    const ProgramResult r = RunNamed(c.program, c.arguments, dir.path);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.out, "");
    const std::string hint = c.helpHint ? std::string("Run '") + c.program + " --help' for the options.\n" : "";
    EXPECT_EQ(r.err, std::string(c.program) + ": " + c.message + "\n" + hint);
    for (const char* parserWord : {"required", "INT", "not expected", "Value ", "Could not"})
      EXPECT_EQ(r.err.find(parserWord), std::string::npos) << parserWord;
  }
}

// The nearest name forgives a slip of the fingers, and only that: a word
// that is near none of the names has none.
TEST(Messages, TheNearestNameIsASlipAway) {
  const std::vector<std::string> names = {"--steps", "--seed", "--demo", "--max-steps", "--find-minibrot"};
  const struct {
    const char* word;
    const char* nearest;
  } cases[] = {
      {"--stpes", "--steps"},
      {"--STEPS", "--steps"},
      {"--step", "--steps"},
      {"--sed", "--seed"},
      {"--dmeo", "--demo"},
      {"--max-step", "--max-steps"},
      {"--maxsteps", "--max-steps"},
      {"--find-minbrot", "--find-minibrot"},
      {"--bogus", ""},
      {"-x", ""},
      {"--width", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestName(c.word, names), c.nearest) << c.word;
}

// A misspelt place is refused with the nearest name and the list of them.
TEST(Messages, AnUnknownPlaceNamesTheNearest) {
  TempDir dir;
  const ProgramResult rec = RunZoomrec({"--place", "Minibrt", "x.fra"}, dir.path);
  EXPECT_EQ(rec.exitCode, 64);
  EXPECT_EQ(rec.err.rfind("zoomrec: no built-in place is called 'Minibrt' (did you mean minibrot?)\n", 0), 0u)
      << rec.err;
  for (const Place& place : Places()) EXPECT_NE(rec.err.find(std::string("\n  ") + place.name), std::string::npos);
  const ProgramResult play = RunZoomplay({"--demo", "--place", "needel"}, dir.path);
  EXPECT_EQ(play.exitCode, 64);
  EXPECT_EQ(play.err.rfind("zoomplay: no built-in place is called 'needel' (did you mean needle?); the demo's "
                           "places: seahorses, ",
                           0),
            0u)
      << play.err;
  EXPECT_EQ(std::count(play.err.begin(), play.err.end(), '\n'), 1) << play.err;
}

// An export into a folder that takes no new files cannot be created: 73
// before the run, with the file's name as it would have been.
TEST(Messages, APngFolderThatTakesNoFilesIsRefusedBeforeTheRun) {
  TempDir dir;
  std::vector<std::string> folders = {"/proc/"};  // no one creates files there, root neither
  if (geteuid() != 0) {
    ASSERT_EQ(mkdir(dir.File("locked").c_str(), 0555), 0);
    folders.push_back("locked/");
    folders.push_back("locked");
  }
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const ProgramResult r = RunZoomplay({"--demo", "--max-steps", "3", "--export", folder}, dir.path);
    EXPECT_EQ(r.exitCode, 73) << r.err;
    const std::string file = folder + (folder.ends_with('/') ? "" : "/") + "000001.png";
    EXPECT_EQ(r.err.rfind("zoomplay: cannot create '" + file + "': ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("//"), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------------------
// Help, manual pages, completions

TEST(Help, EveryLineFitsEightyColumns) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    TempDir dir;
    const ProgramResult r = RunNamed(program, {"--help"}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t start = 0, lines = 0;
    while (start < r.out.size()) {
      const size_t end = r.out.find('\n', start);
      const std::string line = r.out.substr(start, end - start);
      EXPECT_LE(line.size(), 80u) << line;
      EXPECT_TRUE(line.empty() || line.back() != ' ') << "'" << line << "'";
      ++lines;
      start = end == std::string::npos ? r.out.size() : end + 1;
    }
    EXPECT_GT(lines, 20u);
    // The parser's own notation of types and ranges stays out of it.
    for (const char* parserWord : {"INT", "UINT", "REQUIRED", "TEXT", " in ["})
      EXPECT_EQ(r.out.find(parserWord), std::string::npos) << parserWord << "\n" << r.out;
  }
}

// Every option --help lists is in the manual page and the completion, and
// they name none that the program lacks; the fuzzer knows every one.
TEST(Help, ManualPagesAndCompletionsNameTheOptionsOfHelp) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    TempDir dir;
    const ProgramResult r = RunNamed(program, {"--help"}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::set<std::string> help = HelpOptions(r.out);
    EXPECT_GT(help.size(), 8u) << r.out;
    EXPECT_EQ(ManualOptions(SourceFile(std::string("dist/man/") + program + ".1.in")), help);
    const std::string completion = SourceFile(std::string("dist/completions/") + program);
    const std::vector<std::string> words = Matches(completion, R"(compgen -W '([^']*)')");
    ASSERT_EQ(words.size(), 1u) << completion;
    EXPECT_EQ(SetOf(Matches(words[0], R"((--[a-z][a-z-]*))")), help);
    // The fuzzer's words of the command line hold every option too.
    const std::set<std::string> fuzzWords =
        SetOf(Matches(SourceFile(std::string("fuzz/") + program + ".dict"), R"(\n"(--[a-z][a-z-]*)\\x00")"));
    for (const std::string& option : help) EXPECT_TRUE(fuzzWords.count(option)) << option << " in the fuzz dictionary";
  }
}

// Both programs list every place of the table, and both manual pages
// describe each.
TEST(Places, ListedByBothProgramsAndBothManualPages) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    TempDir dir;
    const ProgramResult r = RunNamed(program, {"--list-places"}, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The rows as the completions read them: a name after two blanks.
    EXPECT_EQ(SetOf(Matches(r.out, R"(\n  ([a-z]+) +zoom )")), TablePlaces()) << r.out;
    EXPECT_EQ(ManualPlaces(SourceFile(std::string("dist/man/") + program + ".1.in")), TablePlaces());
  }
}

// Every place is recorded by zoomrec and played live by zoomplay, its name
// in any case.
TEST(Places, EveryPlaceIsRecordedAndPlayedLiveWhateverTheCase) {
  for (const Place& place : Places()) {
    std::string shouted = place.name;
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SCOPED_TRACE(shouted);
    TempDir dir;
    const ProgramResult rec = RunZoomrec({"--place", shouted, "--steps", "3", "--maxiter", "300", "x.fra"}, dir.path);
    EXPECT_EQ(rec.exitCode, 0) << rec.err;
    EXPECT_EQ(rec.out.rfind("zoomrec: 3 steps,", 0), 0u) << rec.out;
    const ProgramResult play = RunZoomplay({"--demo", "--place", shouted, "--max-steps", "3", "--headless"}, dir.path);
    EXPECT_EQ(play.exitCode, 0) << play.err;
    // The final line names the place as the table spells it.
    EXPECT_EQ(play.out, std::string(place.name) + "\n");
  }
}

// ---------------------------------------------------------------------------
// Without a display

// A variable of the environment set or removed for the life of the object.
struct ScopedVariable {
  std::string name;
  bool had = false;
  std::string previous;
  ScopedVariable(const char* variable, const char* value) : name(variable) {
    if (const char* now = std::getenv(variable)) {
      had = true;
      previous = now;
    }
    if (value) setenv(variable, value, 1);
    else unsetenv(variable);
  }
  ~ScopedVariable() {
    if (had) setenv(name.c_str(), previous.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// zoomplay's standard error when it runs with standard input on a terminal.
std::string ErrOnTerminal(const std::vector<std::string>& arguments, const std::string& dir, int& exitCode) {
  Terminal terminal;
  if (terminal.slave < 0) return "skip";
  std::vector<char*> argv = ArgumentVector(ZOOMPLAY_BINARY, arguments);
  const std::string errFile = dir + "/err";
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (chdir(dir.c_str()) != 0 || err < 0 || null < 0) _exit(126);
    dup2(terminal.slave, 0);
    dup2(null, 1);
    dup2(err, 2);
    alarm(kHangSeconds);
    execv(ZOOMPLAY_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::vector<uint8_t> bytes = ReadBytes(errFile);
  return std::string(bytes.begin(), bytes.end());
}

// Without a display the run goes on without a picture, and the one line
// that says so tells how to end it only where the keys can be typed.
TEST(NoDisplay, OneLineThatNamesTheTerminalOnlyWhenThereIsOne) {
  const std::vector<std::string> arguments = {"--demo", "--place", "seahorses", "--max-steps", "3", "--rate", "1000"};
  const std::string line =
      "zoomplay: no window, playing without a picture: no display (DISPLAY is not set), at "
      "1000 steps a second";
  TempDir dir;
  const ProgramResult r = RunZoomplay(arguments, dir.path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, line + "\n");
  int exitCode = -1;
  const std::string err = ErrOnTerminal(arguments, dir.path, exitCode);
  if (err == "skip") GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(err, line + "; Escape or Ctrl-C in this terminal ends the run\n");
}

TEST(NoDisplay, AWaylandDisplayWithoutItsRuntimeFolderIsOnePlainLine) {
  const ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-0");
  const ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
  TempDir dir;
  const ProgramResult r =
      RunZoomplay({"--demo", "--place", "seahorses", "--max-steps", "3", "--rate", "1000"}, dir.path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err,
            "zoomplay: no window, playing without a picture: WAYLAND_DISPLAY is 'wayland-0' but XDG_RUNTIME_DIR, "
            "where its socket lies, is not set, at 1000 steps a second\n");
}

}  // namespace
