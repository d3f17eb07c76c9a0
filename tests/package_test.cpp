#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testdir.h"

// The Debian package as a user gets it: made by cpack from this build,
// installed by dpkg into a fresh root, and the installed programs run from
// there (they load the machine's own libraries, which the package's
// dependencies name).

namespace {

namespace fs = std::filesystem;

ProgramResult RunTool(const std::string& name, const std::vector<std::string>& arguments, const std::string& directory,
                      int timeoutSeconds = kHangSeconds) {
  const std::string program = name.find('/') == std::string::npos ? FindProgram(name) : name;
  if (program.empty()) {
    ProgramResult missing;
    missing.err = name + " is not installed";
    return missing;
  }
  return RunProgram(program, arguments, directory, timeoutSeconds);
}

std::vector<std::string> Words(const std::string& text, char separator) {
  std::vector<std::string> words;
  std::stringstream in(text);
  std::string word;
  while (std::getline(in, word, separator))
    if (!word.empty()) words.push_back(word);
  return words;
}

// The Debian package that ships a shared library, as dpkg knows it: the
// loader's path may take /usr or not where /lib is merged into /usr/lib.
std::string OwningPackage(const std::string& library) {
  std::vector<std::string> candidates = {library};
  if (library.rfind("/usr/", 0) == 0) candidates.push_back(library.substr(4));
  else candidates.push_back("/usr" + library);
  for (const std::string& path : candidates) {
    ProgramResult r = RunTool("dpkg-query", {"-S", path}, "/");
    if (r.exitCode == 0) return r.out.substr(0, r.out.find_first_of(":,"));
  }
  return "";
}

class Package : public ::testing::Test {
 protected:
  // Made and installed once for all the tests: cpack takes seconds.
  static inline TempDir* work = nullptr;
  static inline std::string root;  // where the package is installed
  static inline std::string deb;
  static inline std::string failure;

  static void SetUpTestSuite() {
    for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "file", "objdump"})
      if (FindProgram(tool).empty()) failure = std::string("skip: ") + tool + " is not installed";
    if (!failure.empty()) return;
    work = new TempDir;
    ProgramResult made = RunTool(
        CPACK_COMMAND,
        {"--config", std::string(ZOOMPLAY_BUILD_DIR) + "/CPackConfig.cmake", "-G", "DEB", "-B", work->File("pkg")},
        ZOOMPLAY_BUILD_DIR, 3 * kHangSeconds);
    if (made.exitCode != 0) failure = "cpack failed: " + made.out + made.err;
    for (const auto& entry : fs::directory_iterator(work->File("pkg")))
      if (entry.path().extension() == ".deb") deb = entry.path().string();
    if (failure.empty() && deb.empty()) failure = "cpack made no .deb: " + made.out;
    if (!failure.empty()) return;

    // An empty dpkg database of its own; the dependencies are the machine's.
    root = work->File("root");
    fs::create_directories(root + "/var/lib/dpkg/updates");
    fs::create_directories(root + "/var/lib/dpkg/info");
    work->Write("root/var/lib/dpkg/status", {});
    // dpkg looks for ldconfig on PATH, which leaves out /sbin for most users.
    const char* path = std::getenv("PATH");
    std::vector<std::string> install = {"PATH=" + std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin",
                                        "dpkg",
                                        "--root=" + root,
                                        "--log=" + work->File("dpkg.log"),
                                        "--force-depends",
                                        "--force-script-chrootless",
                                        "-i",
                                        deb};
    if (geteuid() != 0) install.insert(install.begin() + 2, "--force-not-root");
    ProgramResult installed = RunTool("env", install, work->path);
    if (installed.exitCode != 0) failure = "dpkg -i failed: " + installed.out + installed.err;
  }

  static void TearDownTestSuite() {
    delete work;
    work = nullptr;
  }

  void SetUp() override {
    if (failure.rfind("skip: ", 0) == 0) GTEST_SKIP() << failure.substr(6) << " (Debian packages dpkg-dev, file)";
    ASSERT_EQ(failure, "");
  }

  static std::string Field(const std::string& name) {
    ProgramResult r = RunTool("dpkg-deb", {"--field", deb, name}, work->path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
};

TEST_F(Package, InstallsTheProgramsAndTheirFiles) {
  ProgramResult status =
      RunTool("dpkg-query", {"--admindir=" + root + "/var/lib/dpkg", "-W", "-f=${Status}", "zoomplay"}, work->path);
  EXPECT_EQ(status.out, "install ok installed") << status.err;
  for (const char* file : {"usr/bin/zoomplay", "usr/bin/zoomrec", "usr/share/man/man1/zoomplay.1.gz",
                           "usr/share/man/man1/zoomrec.1.gz", "usr/share/bash-completion/completions/zoomplay",
                           "usr/share/bash-completion/completions/zoomrec", "usr/share/applications/zoomplay.desktop",
                           "usr/share/icons/hicolor/256x256/apps/zoomplay.png", "usr/share/doc/zoomplay/formats.md"})
    EXPECT_TRUE(fs::is_regular_file(root + "/" + file)) << file;
  EXPECT_EQ(Field("Version"), std::string(ZOOMPLAY_VERSION_TEXT) + "\n");
}

// Every library that the programs link directly comes from a package that
// the package depends on, as dpkg-shlibdeps found them.
TEST_F(Package, DependsOnThePackagesOfItsLibraries) {
  std::vector<std::string> depends;
  for (const std::string& item : Words(Field("Depends"), ',')) depends.push_back(Words(item, ' ').front());
  int checked = 0;
  for (const char* program : {"usr/bin/zoomplay", "usr/bin/zoomrec"}) {
    const std::string binary = root + "/" + program;
    ProgramResult linked = RunTool("ldd", {binary}, work->path);
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    ProgramResult needed = RunTool("objdump", {"-p", binary}, work->path);
    ASSERT_EQ(needed.exitCode, 0) << needed.err;
    for (const std::string& line : Words(needed.out, '\n')) {
      const std::vector<std::string> words = Words(line, ' ');
      if (words.size() != 2 || words[0] != "NEEDED") continue;
      const std::string soname = words[1];
      // Where the loader finds it: "soname => /path (address)".
      const size_t at = linked.out.find(soname + " => ");
      ASSERT_NE(at, std::string::npos) << soname << " is not found:\n" << linked.out;
      const std::string path = Words(linked.out.substr(at + soname.size() + 4), ' ').front();
      const std::string owner = OwningPackage(path);
      ASSERT_FALSE(owner.empty()) << path;
      ++checked;
      EXPECT_NE(std::find(depends.begin(), depends.end(), owner), depends.end())
          << program << " loads " << path << " of " << owner << ", which Depends does not name: " << Field("Depends");
    }
  }
  EXPECT_GE(checked, 8) << "SDL2, libpng, giflib, Xlib, the C and C++ libraries at least";
}

TEST_F(Package, InstalledProgramsRun) {
  const std::string bin = root + "/usr/bin/";
  ProgramResult version = RunTool(bin + "zoomplay", {"--version"}, work->path);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("zoomplay ") + ZOOMPLAY_VERSION_TEXT + "\n");
  version = RunTool(bin + "zoomrec", {"--version"}, work->path);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("zoomrec ") + ZOOMPLAY_VERSION_TEXT + "\n");

  // A short recording, played headless in a folder of its own.
  fs::create_directory(work->File("play"));
  ProgramResult recorded = RunTool(bin + "zoomrec", {"--steps", "40", "zoom0001.fra"}, work->File("play"));
  ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
  ProgramResult played =
      RunTool(bin + "zoomplay", {"--headless", "--max-steps", "1000", "zoom0001.fra"}, work->File("play"));
  EXPECT_EQ(played.exitCode, 0) << played.err;
  EXPECT_EQ(played.out, "zoom0001.fra\n");
  EXPECT_EQ(played.err, "");
  played = RunTool(bin + "zoomplay", {"--headless", "--demo", "--seed", "1", "--max-steps", "30"}, work->File("play"));
  EXPECT_EQ(played.exitCode, 0) << played.err;
}

// The README and the pages of docs/ are installed in one folder with the
// pictures they show, and every link between them leads to an installed
// file (the manual pages name formats.md there).
TEST_F(Package, DocumentsAndTheirLinksAreInstalled) {
  const std::string doc = root + "/usr/share/doc/zoomplay/";
  int links = 0;
  for (const char* page : {"README.md", "manual.md", "performance.md", "formats.md", "recorder.md"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(fs::is_regular_file(doc + page));
    const std::vector<uint8_t> bytes = ReadBytes(doc + page);
    const std::string text(bytes.begin(), bytes.end());
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const std::string target = text.substr(at + 2, text.find_first_of(")#", at + 2) - at - 2);
      if (target.empty() || target.find("://") != std::string::npos) continue;
      ++links;
      EXPECT_TRUE(fs::is_regular_file(doc + target)) << target;
    }
  }
  EXPECT_GE(links, 20);
}

// The manual pages render without a warning, the desktop entry is valid and
// starts the demo in fullscreen, and the completions complete.
TEST_F(Package, ManualPagesDesktopEntryAndCompletions) {
  for (const char* page : {"zoomplay", "zoomrec"}) {
    SCOPED_TRACE(page);
    const std::string file = root + "/usr/share/man/man1/" + page + ".1.gz";
    if (FindProgram("man").empty()) break;
    ProgramResult shown = RunTool("man", {"--warnings", "-E", "UTF-8", "-l", file}, work->path);
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.err, "");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES"})
      EXPECT_NE(shown.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }

  const std::string desktop = root + "/usr/share/applications/zoomplay.desktop";
  const std::vector<uint8_t> entry = ReadBytes(desktop);
  const std::string text(entry.begin(), entry.end());
  EXPECT_NE(text.find("\nExec=zoomplay --demo --fullscreen\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=zoomplay\n"), std::string::npos) << text;
  if (!FindProgram("desktop-file-validate").empty()) {
    ProgramResult valid = RunTool("desktop-file-validate", {desktop}, work->path);
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "");
  }

  const std::string library = "/usr/share/bash-completion/bash_completion";
  if (!fs::exists(library)) return;
  struct Case {
    const char* program;
    const char* line;
    const char* offered;
  };
  const Case cases[] = {
      {"zoomplay", "zoomplay --exp", "--export"},
      {"zoomplay", "zoomplay --ma", "--max-steps"},
      {"zoomrec", "zoomrec --ju", "--julia"},
      // The places, as the installed zoomrec lists them.
      {"zoomplay", "zoomplay --demo --place tw", "twins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string script = "PATH=" + root + "/usr/bin:$PATH; . " + library + "; . " + root +
                               "/usr/share/bash-completion/completions/" + c.program + "; COMP_LINE='" + c.line +
                               "'; COMP_POINT=${#COMP_LINE}; read -ra " +
                               "COMP_WORDS <<< \"$COMP_LINE\"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _" + c.program +
                               "; printf '%s\\n' \"${COMPREPLY[@]}\"";
    ProgramResult completed = RunTool("bash", {"-c", script}, work->path);
    EXPECT_EQ(completed.exitCode, 0) << completed.err;
    EXPECT_EQ(completed.out, std::string(c.offered) + "\n");
  }
}

}  // namespace

// The copyright file is where Debian's policy puts it, in the
// machine-readable format, with the licence of LICENSE; lintian, where it
// is installed, finds no error in the package.
TEST_F(Package, CopyrightFileAndLintian) {
  const std::vector<uint8_t> bytes = ReadBytes(root + "/usr/share/doc/zoomplay/copyright");
  const std::string copyright(bytes.begin(), bytes.end());
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: the zoomplay authors\nLicense: Expat\n"), std::string::npos);
  const std::vector<uint8_t> licence = ReadBytes(std::string(ZOOMPLAY_SOURCE_DIR) + "/LICENSE");
  EXPECT_NE(std::string(licence.begin(), licence.end()).find("Copyright (c) the zoomplay authors\n"),
            std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(root + "/usr/share/doc/zoomplay/changelog.gz"));
  if (FindProgram("lintian").empty()) GTEST_SKIP() << "lintian is not installed";
  const ProgramResult r = RunTool("lintian", {"--no-tag-display-limit", deb}, work->path, 3 * kHangSeconds);
  for (const std::string& line : Words(r.out, '\n')) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}
