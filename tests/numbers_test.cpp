#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "recorder/recorder.h"
#include "testdir.h"

// The one reader of every real number the programs take (--center, --width,
// --julia, --rate): its syntax, its range, the two forms it is read into
// agreeing; and the narrowest width zoomrec suggests for a view too narrow.

namespace {

// The advice's recordings are deep: under the sanitizers they take a while.
constexpr int kDeepHangSeconds = 600;

bool NoFiles(const TempDir& dir) { return std::filesystem::is_empty(dir.path); }

constexpr double kInf = INFINITY;

TEST(DecimalReader, TakesOneSyntaxAndSaysWhatItRefuses) {
  struct Case {
    const char* text;
    const char* problem;  // nullptr: read, as value
    double value;
  };
  const char* notANumber = "is not a number";
  const char* outOfRange = "is out of range: exponents go from -1000000 to 1000000";
  const Case cases[] = {
      {"0", nullptr, 0},
      {"-0.75", nullptr, -0.75},
      {"+3", nullptr, 3},
      {".5", nullptr, 0.5},
      {"5.", nullptr, 5},
      {"00012.50", nullptr, 12.5},
      {"1e-5", nullptr, 1e-5},
      {"1E5", nullptr, 1e5},
      {"2.5e+3", nullptr, 2500},
      {"-7e-000000000000000000000000001", nullptr, -0.7},
      {"1e-400", nullptr, 0},  // the nearest double
      {"1e400", nullptr, kInf},
      {"-1e400", nullptr, -kInf},
      {"1e-1000000", nullptr, 0},
      {"9.99e1000000", nullptr, kInf},
      {"0e1000000", nullptr, 0},
      {"0.01e-999998", nullptr, 0},
      {"", notANumber, 0},
      {"+", notANumber, 0},
      {"-", notANumber, 0},
      {".", notANumber, 0},
      {"e5", notANumber, 0},
      {".e5", notANumber, 0},
      {"1e", notANumber, 0},
      {"1e+", notANumber, 0},
      {"1e5.5", notANumber, 0},
      {"1.2.3", notANumber, 0},
      {"--1", notANumber, 0},
      {"1e--5", notANumber, 0},
      {"1,5", notANumber, 0},
      {"1d5", notANumber, 0},
      {"1@-5", notANumber, 0},
      {"1@5", notANumber, 0},
      {"@inf@", notANumber, 0},
      {"0x10", notANumber, 0},
      {"0x1p3", notANumber, 0},
      {"inf", notANumber, 0},
      {"-infinity", notANumber, 0},
      {"nan", notANumber, 0},
      {" 1", notANumber, 0},
      {"1 ", notANumber, 0},
      {"\t1", notANumber, 0},
      {"1e-99999999999999999999", outOfRange, 0},
      {"1e99999999999999999999", outOfRange, 0},
      {"1e-99999999999999999999999999999999999999999999", outOfRange, 0},
      {"1e-1000001", outOfRange, 0},
      {"1e1000001", outOfRange, 0},
      {"10e1000000", outOfRange, 0},
      {"0.01e-999999", outOfRange, 0},
      {"0e-1000001", outOfRange, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    double value = 12345;
    std::string problem;
    const bool read = ReadReal(c.text, value, problem);
    if (c.problem) {
      EXPECT_FALSE(read);
      EXPECT_EQ(problem, c.problem);
      continue;
    }
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(value, c.value);
  }
}

TEST(DecimalReader, CountsDigitsAndPowersOfTen) {
  struct Case {
    const char* text;
    int64_t decimals;
    int64_t power;
    bool zero;
  };
  const Case cases[] = {
      {"1.25e-3", 5, -3, false},
      {"-0.7436438870371587522363", 22, -1, false},
      {"120", 0, 2, false},
      {"1e5", -5, 5, false},
      {"0.00123", 5, -3, false},
      {"-0.000", 3, 0, true},
      {"1e-1000000", 1000000, -1000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DecimalNumber number;
    std::string problem;
    ASSERT_TRUE(ReadDecimal(c.text, number, problem)) << problem;
    EXPECT_EQ(number.decimals, c.decimals);
    EXPECT_EQ(number.power, c.power);
    EXPECT_EQ(number.zero, c.zero);
  }
}

// '@' is the exponent marker of the deep reader's library, and strtod stops
// at it: the centre's digits and its doubles took 1@-5 as two numbers.
TEST(DecimalReader, TheCentresDigitsAndDoublesAreOneNumber) {
  for (const char* text : {"1@-5", "1@5", "1.5@-300"}) {
    SCOPED_TRACE(text);
    ZoomView view;
    std::string error;
    EXPECT_FALSE(SetViewCentre(view, text, "0.1", error));
    EXPECT_EQ(error, std::string("--center takes two decimal numbers, such as -0.75 or 4.2e-300: '") + text +
                         "' is not a number");
    EXPECT_FALSE(SetViewWidth(view, text, error));
    EXPECT_NE(error.find("is not a number"), std::string::npos) << error;
  }
  for (const char* text : {"1e-5", "-1.25E+1", ".5", "4.2e-300", "-0.7436438870371587522363"}) {
    SCOPED_TRACE(text);
    ZoomView view;
    std::string error;
    ASSERT_TRUE(SetViewCentre(view, text, text, error)) << error;
    ExtReal deep;
    ASSERT_TRUE(ParseExtReal(CentreDigits(view, false), deep));
    EXPECT_EQ(view.centreRe, std::strtod(text, nullptr));
    EXPECT_NEAR(ExtToDouble(deep) / view.centreRe, 1, 1e-15);
  }
}

// Every refusal names its option and says why in one line, under the
// sanitizers too (an exponent that overflowed a count was undefined
// behaviour there). Nothing is written.
TEST(DecimalReader, ZoomrecRefusesBadNumbersByName) {
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const Case cases[] = {
      {{"--center", "-0.75", "1e-99999999999999999999"},
       "--center: '1e-99999999999999999999' is out of range: exponents go from -1000000 to 1000000"},
      {{"--center", "1@-5", "0.1"},
       "--center: '1@-5' is not a number; --center takes two decimal numbers RE IM, such as -0.75 0.1"},
      {{"--center", " -0.75", "0"}, "--center: ' -0.75' is not a number"},
      {{"--center", "0.1"}, "--center: '--steps' is not a number; --center takes two decimal numbers RE IM"},
      {{"--center", "1e400", "0"},
       "--center 1e400 0 lies outside the plane the set is drawn in: both parts at most 10 from 0"},
      // Positive, but past any width the recorder takes.
      {{"--width", "1e-999999999"},
       "--width 1e-999999999 is too small to represent: the narrowest width taken is "
       "1e-1000000"},
      {{"--width", "1e+400"}, "--width 1e+400 is too wide: the set lies within 2 of the origin; at most 100"},
      {{"--width", "0x1p-3"},
       "--width takes a positive decimal number, such as 3 or 4e-1086: '0x1p-3' is not a number"},
      {{"--width", "-0"}, "--width must be a positive number, not '-0'"},
      {{"--julia", "0.3", "1e400"}, "--julia 0.3 1e400 lies outside the plane: both parts at most 10 from 0"},
      {{"--julia", "nan", "0"}, "--julia: 'nan' is not a number; --julia takes two decimal numbers RE IM"},
      {{"--julia", "0.3", "1e-99999999999999999999"}, "--julia: '1e-99999999999999999999' is out of range"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--steps", "1", "x.fra"});
    std::string line;
    for (const auto& a : arguments) line += a + " ";
    SCOPED_TRACE("zoomrec " + line);
    TempDir dir;
    const ProgramResult r = RunZoomrec(arguments, dir.path, kDeepHangSeconds);
    EXPECT_EQ(r.exitCode, 64) << r.err;
    EXPECT_EQ(r.err.rfind("zoomrec: ", 0), 0u) << r.err;
    // One line, and for a bad option where to find the options.
    const std::string rest = r.err.substr(r.err.find('\n') + 1);
    EXPECT_TRUE(rest.empty() || rest == "Run 'zoomrec --help' for the options.\n") << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_TRUE(NoFiles(dir));
  }
}

// A number may begin with "-.", which the option parser would take for an
// option after the first of two values.
TEST(DecimalReader, ZoomrecTakesEveryFormOfTheSyntax) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {"--center", "-.75", "-.1", "--width", "+3.E0"},
      {"--center", "-0.75", "-1E-1", "--julia", "-.8", "-.156"},
  };
  for (std::vector<std::string> arguments : cases) {
    arguments.insert(arguments.end(), {"--force", "--steps", "1", "--path", dir.File("dijuit.dat"), dir.File("x.fra")});
    std::string line;
    for (const auto& a : arguments) line += a + " ";
    SCOPED_TRACE("zoomrec " + line);
    const ProgramResult r = RunZoomrec(arguments, dir.path, kDeepHangSeconds);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

TEST(DecimalReader, ZoomplayReadsItsRateTheSameWay) {
  TempDir dir;
  const std::string allowed = "the rate is steps per second from 0 to 100000 (0: as fast as possible)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1@1", "'1@1' is not a number; "},
      {"0x10", "'0x10' is not a number; "},
      {" 5", "' 5' is not a number; "},
      {"1e-99999999999999999999", "'1e-99999999999999999999' is out of range: exponents go from -1000000 to 1000000; "},
      {"1e400", "'1e400' is too large; "},
  };
  for (const auto& [rate, said] : cases) {
    SCOPED_TRACE(rate);
    const ProgramResult r = RunZoomplay({"--rate", rate}, dir.path);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err, "zoomplay: --rate: " + said + allowed + "\nRun 'zoomplay --help' for the options.\n");
  }
}

// The width one below in the last of its three digits: 3.23e-19 -> 322e-21.
std::string OneDigitLess(const std::string& text) {
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  int64_t exponent = e == std::string::npos ? 0 : std::stoll(text.substr(e + 1));
  const size_t point = mantissa.find('.');
  if (point != std::string::npos) {
    exponent -= static_cast<int64_t>(mantissa.size() - point - 1);
    mantissa.erase(point, 1);
  }
  int64_t digits = std::stoll(mantissa);
  while (digits < 100) digits *= 10, --exponent;
  if (digits == 100) digits = 1000, --exponent;
  return std::to_string(digits - 1) + "e" + std::to_string(exponent);
}

std::string Tenth(const std::string& text) {
  const size_t e = text.find('e');
  if (e == std::string::npos) return text + "e-1";
  return text.substr(0, e) + "e" + std::to_string(std::stoll(text.substr(e + 1)) - 1);
}

struct AdviceCase {
  const char* why;
  std::string re, im;
  const char* julia;  // nullptr: the Mandelbrot set
  std::vector<std::string> widths;
  const char* expected;  // the suggestion where it is known independently, else nullptr
};

// The Misiurewicz point i named to this many decimals: its neighbours
// escape after a few thousand iterations at any depth, so every view there
// shows detail and records fast.
std::string PointI(size_t decimals) { return decimals ? "1." + std::string(decimals, '0') : "1"; }

// A centre of d decimals names its point down to pixels 10^(1-d) apart: the
// first step's must be no closer, a width of 320 * 159/158 * 10^(1-d).
std::vector<AdviceCase> AdviceCases() {
  return {
      {"short centre, bound by double precision", "0", PointI(0), nullptr, {"1e-20", "1e-300", "1e-1000"}, nullptr},
      {"22 decimals", "0", PointI(22), nullptr, {"1e-20", "1e-300", "1e-1000"}, "3.23e-19"},
      {"22 decimals of a point of the boundary",
       "-0.7436438870371587522363",
       "0.1318259042053119887085",
       nullptr,
       {"1e-20", "1e-300"},
       "3.23e-19"},
      {"the default centre", "-0.743643887037151", "0.131825904205330", nullptr, {"1e-280", "1e-1000"}, nullptr},
      {"3,000 decimals", "0", PointI(3000), nullptr, {"1e-20", "1e-300", "1e-1000", "1e-3200"}, "3.23e-2997"},
      {"a Julia set", "0.3", "0.2", "-0.8 0.156", {"1e-20", "1e-100"}, nullptr},
  };
}

void SetJulia(ZoomView& view, const char* julia) {
  if (!julia) return;
  view.julia = true;
  std::sscanf(julia, "%lf %lf", &view.juliaRe, &view.juliaIm);
}

// What zoomrec asks of a view before its first value, as it asks it.
bool Taken(ZoomView view, const std::string& width) {
  std::string error;
  if (!SetViewWidth(view, width, error)) return false;
  if (view.julia && view.widthExponent != 0) return false;
  return ViewProblem(view).empty() && DepthStepLimit(view) > 0;
}

TEST(NarrowestWidth, IsTakenAndATenthOrOneDigitLessIsNot) {
  for (const AdviceCase& c : AdviceCases()) {
    SCOPED_TRACE(c.why);
    ZoomView view;
    std::string error;
    ASSERT_TRUE(SetViewCentre(view, c.re, c.im, error)) << error;
    SetJulia(view, c.julia);
    const std::string narrowest = NarrowestWidthText(view);
    SCOPED_TRACE("suggested " + narrowest);
    EXPECT_TRUE(Taken(view, narrowest));
    EXPECT_FALSE(Taken(view, Tenth(narrowest)));
    EXPECT_FALSE(Taken(view, OneDigitLess(narrowest)));
    if (c.expected) {
      EXPECT_EQ(narrowest, c.expected);
    }
    // Widths are taken from the suggestion up, and it does not depend on
    // the width it replaces.
    ExtReal bound;
    ASSERT_TRUE(ParseExtReal(narrowest, bound));
    for (const std::string& width : c.widths) {
      SCOPED_TRACE("--width " + width);
      ExtReal w;
      ASSERT_TRUE(ParseExtReal(width, w));
      EXPECT_EQ(Taken(view, width), !(w < bound));
      ZoomView given = view;
      ASSERT_TRUE(SetViewWidth(given, width, error)) << error;
      EXPECT_EQ(NarrowestWidthText(given), narrowest);
    }
  }
}

// The real zoomrec: a view too narrow is refused with a suggestion; the
// suggestion records, and a tenth of it is refused with the same one.
TEST(NarrowestWidth, ZoomrecRecordsTheWidthItSuggests) {
  // One path file for every run: the first writes it.
  TempDir shared;
  const std::string pathFile = shared.File("dijuit.dat");
  for (const AdviceCase& c : AdviceCases()) {
    if (c.julia) continue;
    for (const std::string& width : c.widths) {
      std::vector<std::string> view = {"--center", c.re, c.im, "--steps", "1", "--path", pathFile};
      // Around the point i, the deepest views take no more iterations.
      if (c.re == "0") view.insert(view.end(), {"--maxiter", "8000"});
      const auto run = [&](const std::string& w) {
        std::vector<std::string> arguments = view;
        arguments.insert(arguments.end(), {"--width", w, "x.fra"});
        TempDir dir;
        return RunZoomrec(arguments, dir.path, kDeepHangSeconds);
      };
      SCOPED_TRACE(std::string(c.why) + ", --width " + width);
      ZoomView library;
      std::string error;
      ASSERT_TRUE(SetViewCentre(library, c.re, c.im, error)) << error;
      if (Taken(library, width)) continue;
      const ProgramResult given = run(width);
      ASSERT_EQ(given.exitCode, 64) << given.err;
      const std::string advice = "try a --width of at least ";
      const size_t at = given.err.find(advice);
      ASSERT_NE(at, std::string::npos) << given.err;
      const std::string suggested = given.err.substr(at + advice.size(), given.err.find('\n', at) - at - advice.size());
      SCOPED_TRACE("suggested " + suggested);
      const ProgramResult taken = run(suggested);
      EXPECT_EQ(taken.exitCode, 0) << taken.err;
      const ProgramResult tenth = run(Tenth(suggested));
      EXPECT_EQ(tenth.exitCode, 64);
      EXPECT_NE(tenth.err.find("too narrow"), std::string::npos) << tenth.err;
      EXPECT_NE(tenth.err.find(advice + suggested + "\n"), std::string::npos) << tenth.err;
    }
  }
}

}  // namespace
