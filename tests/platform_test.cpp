/*
 * Checks the platform code against real directory entries, signals and process exits: directory
 * search, file reading, the key queue, error reports, the clean-up list, colour scaling and
 * lower-casing. The search and file tests build their entries in a fixture's TempDir, then compare
 * what SearchAll, Open or ReadAll gives with what was put there. Code that ends the program runs
 * in a child process, through EXPECT_EXIT or fork, and the parent judges its exit code and, for
 * reports, its standard error. The key queue and the clean-up list outlive a single call, so a
 * test that uses them in the parent process leaves them empty for the next one.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testdir.h"

namespace {

// Entries of kinds that must never pass for a recording.
void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << std::strerror(errno); }

// A bound socket stays in the directory after its descriptor is closed.
void MakeSocket(const std::string& path) {
  // It is bind, not socket, that makes the directory entry; nothing ever listens on it or connects
  // to it.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy also writes the terminating zero: a path exactly as long as
  // sun_path would run one byte over.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  close(fd);
}

// The target is stored as text and, when relative, is resolved from the link's own folder. So
// "zoom1.fra" means the neighbour of the link, and a target that does not exist still makes a
// link, a broken one.
void MakeSymlink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << std::strerror(errno);
}

void MakeDirectory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << std::strerror(errno); }

// The names of a folder in the order the system lists them.
std::vector<std::string> ListingOrder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened looks like an empty one here; the count asserted by the caller
  // catches that.
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

// Runs a whole search and collects the bare names. Any non-zero status ends the loop, so no match,
// a missing folder and the end of the listing cannot be told apart in the result; tests that care
// about the status call FindFirst themselves. EndSearch is called even when the first search
// failed.
std::vector<std::string> SearchAll(const std::string& pattern, uint8_t attributes) {
  std::vector<std::string> names;
  SearchRecord record;
  for (int16_t status = FindFirst(pattern, attributes, record); status == 0; status = FindNext(record))
    names.push_back(record.name);
  EndSearch(record);
  return names;
}

std::vector<uint8_t> Bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  // i * 7 alone would repeat every 256 bytes; the extra i / 251 shifts the pattern as it goes.
  // Byte 256 is (1792 + 1) % 256 = 1 where byte 0 is 0, so a block read from the wrong place does
  // not pass for the right one that easily.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) % 256);
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Directory search

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// The rows fix rules that differ from a shell's: "*.*" also takes a name without a dot, and "*."
// takes only such names. The star must be able to take more after a failure: for "*ab" against
// "aab" it first takes nothing, 'b' then meets the second 'a', and the match succeeds only once
// the star has taken the first 'a'.
TEST(DirsearchMatching, NamesAgainstPatterns) {
  const MatchCase cases[] = {
      {"zoom*.fra", "ZOOM1.FRA", true},
      {"zoom*.fra", "zoom_long.fra", true},
      {"zoom*.fra", "Zoom7.Fra", true},
      {"zoom*.fra", "zoom.fra", true},
      {"zoom*.fra", "zoom1.fra.bak", false},
      {"zoom*.fra", "xzoom.fra", false},
      {"zoom*.fra", "zoom1.fr", false},
      {"zoom*.fra", "zoom_a_name_far_longer_than_eight_characters.fra", true},
      {"zoom?.fra", "zoom1.fra", true},
      {"zoom?.fra", "ZOOMX.FRA", true},
      {"zoom?.fra", "zoom12.fra", false},
      {"zoom?.fra", "zoom.fra", false},
      {"*.*", "README", true},
      {"*.*", "zoom1.fra", true},
      {"*.*", "a.b.c", true},
      {"*", "zoom1.fra", true},
      {"*.", "README", true},
      {"*.", "zoom1.fra", false},
      {"dijuit.dat", "DIJUIT.DAT", true},
      {"dijuit.dat", "dijuit.dat~", false},
      {"dijuit.dat", "dijuit.da", false},
      // Backtracking over a star that first took too little.
      {"*ab", "aab", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"z*m*.fra", "zoom.fra", true},
      // Only letters fold; other characters must be equal.
      {"zoom_*.fra", "ZOOM_1.FRA", true},
      {"zoom-*.fra", "zoom_1.fra", false},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(NameMatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

// The folder part keeps its slash and is empty when there is none, so folder and name put together
// always give the pattern back, and a folder can be set before a found name without adding a
// separator.
TEST(DirsearchMatching, PatternSplitsIntoFolderAndName) {
  EXPECT_EQ(PatternFolder("zoom*.fra"), "");
  EXPECT_EQ(PatternName("zoom*.fra"), "zoom*.fra");
  EXPECT_EQ(PatternFolder("recordings/zoom*.fra"), "recordings/");
  EXPECT_EQ(PatternName("recordings/zoom*.fra"), "zoom*.fra");
  EXPECT_EQ(PatternFolder("/a/b/zoom1.fra"), "/a/b/");
  EXPECT_EQ(PatternName("/a/b/zoom1.fra"), "zoom1.fra");
}

class DirsearchListing : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so each one starts with a TempDir of its
  // own and sees no entries from its neighbours.
  TempDir dir;
};

TEST_F(DirsearchListing, PlainFileSearchTakesRegularFilesOnly) {
  dir.Write("zoom1.fra", Bytes(10));
  dir.Write("ZOOM2.FRA", Bytes(20));
  dir.Write("zoomro.fra", Bytes(30));
  // Read-only files must still be found: the search asks what kind of entry it is, not whether it
  // can be written.
  ASSERT_EQ(chmod(dir.File("zoomro.fra").c_str(), 0444), 0);
  // Links are judged by what they lead to. This one reaches a regular file and is listed; those
  // below, which lead nowhere, to a device and to a folder, are not.
  MakeSymlink("zoom1.fra", dir.File("zoomlink.fra"));
  dir.Write(".zoomhidden.fra", Bytes(5));
  MakeDirectory(dir.File("zoomdir.fra"));
  MakeFifo(dir.File("zoomfifo.fra"));
  MakeSocket(dir.File("zoomsock.fra"));
  MakeSymlink("nowhere.fra", dir.File("zoombroken.fra"));
  MakeSymlink("/dev/null", dir.File("zoomdevice.fra"));
  MakeSymlink("zoomdir.fra", dir.File("zoomdirlink.fra"));
  dir.Write("other.fra", Bytes(1));

  // "*.fra" matches the dot-name as well, so only the hidden rule keeps it out.
  const std::vector<std::string> found = SearchAll(dir.path + "/*.fra", kAttributePlainFiles);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{"zoom1.fra", "ZOOM2.FRA", "zoomro.fra", "zoomlink.fra", "other.fra"}));
  // The set above hides repeats, so the length of the list is checked as well.
  EXPECT_EQ(found.size(), 5u) << "an entry was listed twice";
}

TEST_F(DirsearchListing, EntriesComeInListingOrderNotSorted) {
  // Enough names that the listing order and the sorted order are unlikely to
  // agree by chance on any file system.
  for (const char* name : {"zoom_m.fra", "zoom_c.fra", "zoom_x.fra", "zoom_a.fra", "zoom_q.fra", "zoom_f.fra",
                           "zoom_z.fra", "zoom_b.fra", "zoom_k.fra", "zoom_t.fra", "skip.txt", "zoom_h.fra"})
    dir.Write(name, Bytes(3));
  // Its name fits the pattern searched for, so only its kind keeps it out; the expected list
  // leaves it out by name.
  MakeDirectory(dir.File("zoom_dir.fra"));

  // The expected order is read from the system with the same kind of listing rather than written
  // down, since it depends on the file system. This holds as long as nothing changes in the folder
  // between the two listings.
  std::vector<std::string> expected;
  for (const std::string& name : ListingOrder(dir.path))
    if (name.rfind("zoom_", 0) == 0 && name != "zoom_dir.fra") expected.push_back(name);
  // Twelve files were written and skip.txt does not count, which leaves 11. Without this check,
  // two empty lists would compare equal and prove nothing.
  ASSERT_EQ(expected.size(), 11u);
  EXPECT_EQ(SearchAll(dir.path + "/zoom*.fra", kAttributePlainFiles), expected);
}

TEST_F(DirsearchListing, RecordHoldsBareNameSizeAndStatus) {
  MakeDirectory(dir.File("sub"));
  dir.Write("sub/zoom1.fra", Bytes(1234));

  SearchRecord record;
  ASSERT_EQ(FindFirst(dir.path + "/sub/zoom*.fra", kAttributePlainFiles, record), 0);
  // The name comes without the folder of the pattern; a caller that wants to open the file has to
  // put PatternFolder before it.
  EXPECT_EQ(record.name, "zoom1.fra");
  EXPECT_EQ(record.size, 1234);
  EXPECT_FALSE(record.isDirectory);
  EXPECT_EQ(FindNext(record), kNoMoreFiles);
  // Searches that find nothing keep the last entry found.
  EXPECT_EQ(FindFirst(dir.path + "/sub/none*.fra", kAttributePlainFiles, record), 2);
  // The folder itself is missing here, which gives 3, whereas the folder without a match gave 2.
  // Neither failure may touch the record, which still describes the file found by the first
  // search.
  EXPECT_EQ(FindFirst(dir.path + "/missing/zoom*.fra", kAttributePlainFiles, record), 3);
  EXPECT_EQ(record.name, "zoom1.fra");
  EXPECT_EQ(record.size, 1234);
  EndSearch(record);
}

TEST_F(DirsearchListing, RelativePatternSearchesTheCurrentDirectory) {
  dir.Write("zoom1.fra", Bytes(4));
  WorkingDirectory here(dir.path);
  // The pattern is in capitals and the file is not: the result carries the name as it is stored,
  // not as it was asked for.
  EXPECT_EQ(SearchAll("ZOOM*.FRA", kAttributePlainFiles), std::vector<std::string>{"zoom1.fra"});
}

TEST_F(DirsearchListing, LongPatternsAndNamesAreUsedWhole) {
  // Far beyond the old 79-character pattern limit: a search cut short would
  // find the decoy as well.
  const std::string name = "zoom_" + std::string(90, 'n') + "_end.fra";
  // Both names share their first 96 characters, 5 + 90 and the underscore after them, so only a
  // comparison that goes beyond that point tells them apart.
  const std::string decoy = "zoom_" + std::string(90, 'n') + "_other.fra";
  dir.Write(name, Bytes(2));
  dir.Write(decoy, Bytes(2));
  EXPECT_EQ(SearchAll(dir.path + "/" + name, kAttributePlainFiles), std::vector<std::string>{name});
}

TEST_F(DirsearchListing, AnyEntrySearchAdmitsDirectoriesAndHiddenNames) {
  MakeDirectory(dir.File("dijuit.dat"));
  dir.Write(".hidden.dat", Bytes(1));

  SearchRecord record;
  // Finding an entry this way does not mean it can be read as a file: a folder of that name is
  // found too, and the caller has to look at isDirectory.
  ASSERT_EQ(FindFirst(dir.path + "/dijuit.dat", kAttributeAnyEntry, record), 0);
  EXPECT_EQ(record.name, "dijuit.dat");
  EXPECT_TRUE(record.isDirectory);
  EndSearch(record);

  EXPECT_EQ(SearchAll(dir.path + "/*.dat", kAttributeAnyEntry).size(), 2u);
  // Of the same two entries one is a folder and the other a dot-name, so each is kept out by a
  // different rule.
  EXPECT_TRUE(SearchAll(dir.path + "/*.dat", kAttributePlainFiles).empty());
}

TEST_F(DirsearchListing, AnyEntrySearchFindsTheNameUnderAnotherCase) {
  dir.Write("DIJUIT.DAT", Bytes(158));
  SearchRecord record;
  ASSERT_EQ(FindFirst(dir.path + "/dijuit.dat", kAttributeAnyEntry, record), 0);
  // The record gives the stored spelling, not the requested one. On a case-sensitive file system
  // only that spelling opens the file.
  EXPECT_EQ(record.name, "DIJUIT.DAT");
  EXPECT_EQ(record.size, 158);
  EndSearch(record);
}

// ---------------------------------------------------------------------------
// Files

class FilesOpen : public ::testing::Test {
 protected:
  TempDir dir;

  // Gives the error of the open alone and drops that of the close. The close also follows a failed
  // open, so CloseDataFile has to accept a file that was never opened.
  int16_t Open(const std::string& path) {
    DataFile file;
    int16_t error = OpenDataFile(file, path);
    CloseDataFile(file);
    return error;
  }
};

TEST_F(FilesOpen, ErrorNumbersOfTheOldSystem) {
  dir.Write("plain", Bytes(3));
  MakeDirectory(dir.File("folder"));
  MakeSocket(dir.File("socket"));
  MakeSymlink("plain", dir.File("link"));
  MakeSymlink("nowhere", dir.File("broken"));

  struct Case {
    std::string path;
    int16_t error;
  };
  // Links are followed here too, so a broken one counts as a missing file. The system itself would
  // open /dev/null for reading; its refusal therefore comes from a check of the kind of file, not
  // from permissions.
  const Case cases[] = {
      {dir.File("plain"), 0},
      {dir.File("link"), 0},
      {dir.File("missing"), kErrorFileNotFound},
      {dir.File("broken"), kErrorFileNotFound},
      {dir.File("plain/inside"), kErrorPathNotFound},  // a file used as a folder
      {dir.File("folder"), kErrorAccessDenied},
      {dir.File("socket"), kErrorAccessDenied},
      {"/dev/null", kErrorAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(Open(c.path), c.error) << c.path;
}

// open() says ENOENT for a missing file and a missing folder alike; the old
// system tells them apart, as FindFirst does.
TEST_F(FilesOpen, MissingFolderIsPathNotFound) {
  // ENOENT by itself maps to kErrorFileNotFound, as FilesErrors checks, so the open has to find
  // out separately whether the folder exists.
  EXPECT_EQ(Open(dir.File("nofolder/file")), kErrorPathNotFound);
  SearchRecord record;
  EXPECT_EQ(FindFirst(dir.File("nofolder/file"), kAttributePlainFiles, record), kErrorPathNotFound);
}

TEST_F(FilesOpen, FifoIsRefusedWithoutWaitingForAWriter) {
  MakeFifo(dir.File("fifo"));
  // Opened in a child so that an open that blocks fails the test instead of
  // hanging the whole suite.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ordinary open of a FIFO for reading waits until someone opens it for writing. If that
    // happens, the alarm kills the child, and WIFEXITED is then false in the parent.
    alarm(kHangSeconds);
    DataFile file;
    // The error number travels to the parent as the exit status; an open that succeeded would give
    // 0 and fail the comparison. _exit, unlike exit, runs none of the exit handlers and flushes
    // none of the buffers copied from the parent.
    _exit(OpenDataFile(file, dir.File("fifo")));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the open of a FIFO did not return";
  EXPECT_EQ(WEXITSTATUS(status), kErrorAccessDenied);
}

TEST_F(FilesOpen, UnreadableFileIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  dir.Write("locked", Bytes(3));
  ASSERT_EQ(chmod(dir.File("locked").c_str(), 0), 0);
  EXPECT_EQ(Open(dir.File("locked")), kErrorAccessDenied);
}

TEST(FilesErrors, OsErrorsMapToTheOldNumbers) {
  EXPECT_EQ(ErrorNumberFromErrno(ENOENT), kErrorFileNotFound);
  EXPECT_EQ(ErrorNumberFromErrno(ENOTDIR), kErrorPathNotFound);
  // EMFILE is the limit of the process and ENFILE that of the whole system; callers see one number
  // for both.
  EXPECT_EQ(ErrorNumberFromErrno(EMFILE), kErrorTooManyOpenFiles);
  EXPECT_EQ(ErrorNumberFromErrno(ENFILE), kErrorTooManyOpenFiles);
  EXPECT_EQ(ErrorNumberFromErrno(EACCES), kErrorAccessDenied);
  EXPECT_EQ(ErrorNumberFromErrno(EISDIR), kErrorAccessDenied);
}

class FilesRead : public ::testing::Test {
 protected:
  TempDir dir;

  // Every byte the reader gives for a file, plus `extra` reads past its end.
  std::vector<uint8_t> ReadAll(const std::vector<uint8_t>& content, size_t extra) {
    // Each call writes the same file name anew, so a test may call this repeatedly with different
    // contents.
    dir.Write("data", content);
    DataFile file;
    EXPECT_EQ(OpenDataFile(file, dir.File("data")), 0);
    std::vector<uint8_t> got;
    for (size_t i = 0; i < content.size() + extra; ++i) {
      // Set to 0 before each read so that a failure is reported at the byte where it happened.
      // Reads past the end must leave it 0 as well: the end of the file is no error.
      int16_t error = 0;
      got.push_back(ReadDataByte(file, error));
      EXPECT_EQ(error, 0) << "at byte " << i;
    }
    EXPECT_EQ(CloseDataFile(file), 0);
    return got;
  }
};

TEST_F(FilesRead, BytesComeUnchangedThenTwentySixForEver) {
  // 26, 13 and 10 inside the file are ordinary bytes.
  const std::vector<uint8_t> content = {1, 26, 13, 10, 0, 255, 26};
  // Seven bytes and five reads past the end make twelve. The last byte of the file and those after
  // it are all 26, so a caller cannot tell the end from the value or the error, only from knowing
  // how much to expect.
  std::vector<uint8_t> expected = content;
  expected.insert(expected.end(), 5, kEndOfFileByte);
  EXPECT_EQ(ReadAll(content, 5), expected);
}

TEST_F(FilesRead, EmptyFileGivesTwentySixAtOnce) { EXPECT_EQ(ReadAll({}, 3), std::vector<uint8_t>(3, kEndOfFileByte)); }

TEST_F(FilesRead, ReadsAcrossBufferRefills) {
  // The sizes put the end exactly on a buffer boundary, one byte beyond it, and partway into a
  // third buffer, so the refill that finds nothing, the one that finds a single byte and repeated
  // refills are all tried.
  for (size_t size : {kFileBufferBytes, kFileBufferBytes + 1, 2 * kFileBufferBytes + 77}) {
    const std::vector<uint8_t> content = Bytes(size);
    std::vector<uint8_t> got = ReadAll(content, 2);
    // Must stop the test on failure, since the lines below index up to size + 1.
    ASSERT_EQ(got.size(), size + 2);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), got.begin())) << "size " << size;
    EXPECT_EQ(got[size], kEndOfFileByte);
    EXPECT_EQ(got[size + 1], kEndOfFileByte);
  }
}

// ---------------------------------------------------------------------------
// Keyboard

class KeyboardQueue : public ::testing::Test {
 protected:
  // The queue belongs to the process, not to the fixture. It is cleared on both sides so that keys
  // left by any test reach neither this one nor the next.
  void SetUp() override { ClearKeyboard(); }
  void TearDown() override { ClearKeyboard(); }
};

TEST_F(KeyboardQueue, KeysComeInPressOrderExtendedAsZeroThenScanCode) {
  EXPECT_FALSE(KeyWaiting());
  PressKey('a');
  PressExtendedKey(kScanUp);
  PressKey(kKeyEnter);
  // Three presses give four codes, because the extended key counts twice.
  std::vector<int> got;
  while (KeyWaiting()) got.push_back(NextKeyCode());
  EXPECT_EQ(got, (std::vector<int>{'a', 0, kScanUp, kKeyEnter}));
}

TEST_F(KeyboardQueue, ScanCodeIsWaitingAfterItsZeroIsTaken) {
  PressExtendedKey(kScanDown);
  ASSERT_EQ(NextKeyCode(), 0);
  // Between the two codes of an extended key the queue must not look empty, or a caller that polls
  // KeyWaiting would stop after the 0 and take the scan code for an ordinary key later.
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting()) << "KeyWaiting must take nothing";
  EXPECT_EQ(NextKeyCode(), kScanDown);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardQueue, ClearDropsWaitingKeys) {
  PressKey('x');
  PressExtendedKey(kScanUp);
  ClearKeyboard();
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardQueue, WaitingWithoutATerminalGivesEscapeInsteadOfHanging) {
  // Without a terminal no key can ever arrive.
  EXPECT_EQ(NextKeyCode(), kKeyEscape);
}

TEST_F(KeyboardQueue, BreakEndsTheProgramWhenTakenNotWhenPressed) {
  // The exit code says how far the child got: 1 if the break overtook the 'a', 2 if the break did
  // not count as a waiting key, 3 if taking it returned. Only 255 means that it ended the program
  // when taken.
  EXPECT_EXIT(
      {
        PressKey('a');
        PressBreak();
        if (NextKeyCode() != 'a') std::exit(1);
        if (!KeyWaiting()) std::exit(2);
        NextKeyCode();
        std::exit(3);
      },
      ::testing::ExitedWithCode(255), "");
}

// ---------------------------------------------------------------------------
// Run-time

TEST(RuntimeReport, LineFormat) {
  EXPECT_EQ(RuntimeErrorLine(2, FailureSite{1, 4}), "Runtime error 002 at 0001:0004.");
  EXPECT_EQ(RuntimeErrorLine(203, FailureSite{3, 1}), "Runtime error 203 at 0003:0001.");
  // The error number is decimal and padded to three digits, while both halves of the site are four
  // hexadecimal digits in capitals.
  EXPECT_EQ(RuntimeErrorLine(5, FailureSite{0xABCD, 0x00EF}), "Runtime error 005 at ABCD:00EF.");
  EXPECT_EQ(RuntimeErrorLine(30, FailureSite{0, 0xFFFF}), "Runtime error 030 at 0000:FFFF.");
}

// ---------------------------------------------------------------------------
// The clean-up list

namespace {

// Each step says on standard error what ran: its onExit by name, its
// onSignal by name after "signal " (with write alone, as in a handler).
const char* const kStepNames[kShutdownSteps] = {"terminal", "encoder", "export file", "window"};

void SayExit(void* name) {
  std::fprintf(stderr, "%s\n", static_cast<const char*>(name));
  std::fflush(stderr);
}

void SaySignal(void* name) {
  const char* text = static_cast<const char*>(name);
  // Standard I/O is not async-signal-safe: a signal could arrive while the interrupted code holds
  // the stream's lock. A failed write just ends the function, as a handler has nobody to tell.
  if (write(2, "signal ", 7) < 0 || write(2, text, std::strlen(text)) < 0 || write(2, "\n", 1) < 0) return;
}

// All four steps, registered last to first: the list's order is the steps',
// not that of registration. The window has no onSignal, as in the player.
void RegisterEveryStep() {
  // The index stands both for the step and for its name, so kStepNames has to follow the numbering
  // of ShutdownStep.
  for (int i = kShutdownSteps - 1; i >= 0; --i) {
    const bool window = static_cast<ShutdownStep>(i) == ShutdownStep::kWindow;
    RegisterShutdown(static_cast<ShutdownStep>(i),
                     ShutdownEntry{SayExit, window ? nullptr : SaySignal, const_cast<char*>(kStepNames[i])});
  }
}

// A step whose onExit is interrupted by a signal.
void SayExitThenSignal(void* name) {
  // The name is printed first, so the output shows that the step had begun. raise returns only
  // after the handler has run, which puts the signal inside this onExit.
  SayExit(name);
  raise(SIGTERM);
}

// Lives outside the test because the entry takes a plain function pointer, which cannot capture a
// local; the test that uses it sets it to 0 first.
int restoreCalls = 0;
void CountRestore(void*) { ++restoreCalls; }
void RestoreLoudly(void*) { std::fputs("terminal restored\n", stderr); }

}  // namespace

TEST(RuntimeReport, FatalEndExitsWithTheNumberAfterRestoring) {
  // The registration sits inside the statement and thus happens in the child, leaving the parent's
  // list untouched. The pattern wants the restore before the message, so that the message appears
  // on a terminal already put back.
  EXPECT_EXIT(
      {
        RegisterShutdown(ShutdownStep::kTerminal, ShutdownEntry{RestoreLoudly, nullptr, nullptr});
        RuntimeError(5, FailureSite{2, 1}, "cannot open 'x': Is a directory");
      },
      ::testing::ExitedWithCode(5), "terminal restored.*zoomplay: cannot open 'x': Is a directory");
  EXPECT_EXIT(RuntimeError(203, FailureSite{3, 1}, "out of memory"), ::testing::ExitedWithCode(203),
              "zoomplay: out of memory");
}

TEST(RuntimeReport, BreakExitsWith255AfterRestoring) {
  EXPECT_EXIT(
      {
        RegisterShutdown(ShutdownStep::kTerminal, ShutdownEntry{RestoreLoudly, nullptr, nullptr});
        EndOnBreak();
      },
      ::testing::ExitedWithCode(255), "terminal restored");
}

TEST(RuntimeReport, MessagesNameTheProgramThatRuns) {
  // The new name is set in the child only, so the other tests still see "zoomplay". The anchors at
  // both ends allow nothing else on standard error.
  EXPECT_EXIT(
      {
        SetProgramName("zoomrec");
        RuntimeError(203, FailureSite{3, 1}, "out of memory");
      },
      ::testing::ExitedWithCode(203), "^zoomrec: out of memory\n$");
}

// The patterns are anchored at both ends, so a step that ran a second time would add a line and
// fail the match. A cancelled step vanishes without disturbing the order of the others.
TEST(ShutdownList, RunsInItsOrderOnEveryWayOutEachStepOnce) {
  // Every step once, in order, before the last message; the exit-time run
  // finds nothing left to do.
  EXPECT_EXIT(
      {
        RegisterEveryStep();
        RuntimeError(2, FailureSite{1, 4}, "cannot open 'x': No such file or directory");
      },
      ::testing::ExitedWithCode(2),
      "^terminal\nencoder\nexport file\nwindow\nzoomplay: cannot open 'x': No such file or directory\n$");
  EXPECT_EXIT(
      {
        RegisterEveryStep();
        EndOnBreak();
      },
      ::testing::ExitedWithCode(255), "^terminal\nencoder\nexport file\nwindow\n$");
  // A plain exit (a return from main) runs what is still registered.
  EXPECT_EXIT(
      {
        RegisterEveryStep();
        CancelShutdown(ShutdownStep::kEncoder);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "^terminal\nexport file\nwindow\n$");
}

// The code follows the shells' convention, for example 128 + 2 = 130 for SIGINT and 128 + 15 = 143
// for SIGTERM, and comes from an exit, not from a death by signal. The window has no onSignal and
// is passed over, and no onExit runs on this way out.
TEST(ShutdownList, SignalsRunTheHandlerSafeStepsInOrderAndEndWith128PlusTheSignal) {
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE("signal " + std::to_string(number));
    EXPECT_EXIT(
        {
          RegisterEveryStep();
          raise(number);
        },
        ::testing::ExitedWithCode(128 + number), "^signal terminal\nsignal encoder\nsignal export file\n$");
  }
  // Held back while something is made, the signal ends the run once let go.
  EXPECT_EXIT(
      {
        RegisterEveryStep();
        HoldEndingSignals();
        raise(SIGTERM);
        SayExit(const_cast<char*>("still held"));
        ReleaseEndingSignals();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^still held\nsignal terminal\nsignal encoder\nsignal export file\n$");
}

// Registering the encoder again replaces its entry. The run starts as an error with code 2, but
// the signal takes over: the code becomes 143, and the window, which has no onSignal, is never
// reached.
TEST(ShutdownList, ASignalDuringAStepFinishesItAndTheStepsAfterIt) {
  // The terminal is done, the encoder's onExit is cut short: its onSignal
  // and the export file's run in the handler, the terminal's does not.
  EXPECT_EXIT(
      {
        RegisterEveryStep();
        RegisterShutdown(ShutdownStep::kEncoder,
                         ShutdownEntry{SayExitThenSignal, SaySignal, const_cast<char*>(kStepNames[1])});
        RuntimeError(2, FailureSite{1, 4}, "");
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^terminal\nencoder\nsignal encoder\nsignal export file\n$");
}

TEST(ShutdownList, CancelledOrRunStepsDoNothingMore) {
  // Runs in the test process itself, so the list must be empty at the end: the first entry is used
  // up by the first RunShutdown, the second is withdrawn before it can run. The count stays at 1
  // throughout.
  restoreCalls = 0;
  RegisterShutdown(ShutdownStep::kTerminal, ShutdownEntry{CountRestore, nullptr, nullptr});
  RunShutdown();
  RunShutdown();
  EXPECT_EQ(restoreCalls, 1);
  RegisterShutdown(ShutdownStep::kTerminal, ShutdownEntry{CountRestore, nullptr, nullptr});
  CancelShutdown(ShutdownStep::kTerminal);
  RunShutdown();
  EXPECT_EQ(restoreCalls, 1);
}

// Every failure site named in the code is a row of the failure table in
// docs/formats.md, and every row of the table has its name.
TEST(RuntimeReport, FailureSitesAreTheRowsOfTheDocumentedTable) {
  // The macro has to be a string literal, since the compiler joins it to the rest of the path.
  std::FILE* f = std::fopen(ZOOMPLAY_SOURCE_DIR "/docs/formats.md", "r");
  ASSERT_NE(f, nullptr);
  std::set<std::string> documented;
  char line[512];
  // %4x stores into an unsigned int, hence the narrowing to 16 bits below. A row starting "|
  // 0001:0004 |" gives site 0001:0004; lines without two such numbers are passed over.
  unsigned area = 0, operation = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "| %4x:%4x |", &area, &operation) == 2)
      documented.insert(
          RuntimeErrorLine(0, FailureSite{static_cast<uint16_t>(area), static_cast<uint16_t>(operation)}));
  std::fclose(f);
  // Kept by hand: a new site has to be added here as well as to the table, or the comparison below
  // fails or misses it.
  const FailureSite named[] = {kSiteFindRecording,   kSiteOpenRecording, kSiteReadRecording, kSiteCloseRecording,
                               kSiteFindZoomPath,    kSiteOpenZoomPath,  kSiteReadZoomPath,  kSiteRewindZoomPath,
                               kSiteCloseZoomPath,   kSiteFrameMemory,   kSitePaletteMemory, kSiteDriftMemory,
                               kSiteFileBufferMemory};
  std::set<std::string> inCode;
  // Error number 0 is used on both sides, so the texts differ only by site.
  for (FailureSite site : named) inCode.insert(RuntimeErrorLine(0, site));
  // Two names with the same value would collapse into one entry and could still equal the table,
  // so the count is compared first.
  EXPECT_EQ(inCode.size(), std::size(named)) << "two names for one site";
  EXPECT_EQ(inCode, documented);
}

// ---------------------------------------------------------------------------
// Colour registers

// 6-bit values to 8 bits, against the nearest whole number of v * 255 / 63
// worked out in floating point; only the low six bits of a register count.
TEST(ColourRegisters, SixBitValuesScaleToTheNearestEightBitOnes) {
  // Goes through all 256 byte values to show that the top two bits are ignored: 200 has 8 in its
  // low six bits, and 8 * 255 / 63 = 32.4 gives 32, the same as for 8 itself.
  for (int v = 0; v < 256; ++v) {
    const int six = v & 63;
    const int nearest = static_cast<int>(six * 255.0 / 63.0 + 0.5);
    ASSERT_EQ(ScaleColourComponent(static_cast<uint8_t>(v)), nearest) << "register value " << v;
  }
  std::vector<uint8_t> registers(kColourRegisterBytes), colours(kColourRegisterBytes);
  // From i = 10 on, where the value is 70, some registers have bits above the low six set, so the
  // bulk conversion has to mask as the single one does.
  for (int i = 0; i < kColourRegisterBytes; ++i) registers[i] = static_cast<uint8_t>(i * 7);
  EightBitColours(registers.data(), colours.data());
  for (int i = 0; i < kColourRegisterBytes; ++i) ASSERT_EQ(colours[i], ScaleColourComponent(registers[i])) << i;
  EXPECT_EQ(ScaleColourComponent(63), 255);
  EXPECT_EQ(ScaleColourComponent(0), 0);
}

TEST(Text, LowercaseFoldsOnlyTheLettersAToZ) {
  EXPECT_EQ(Lowercase("ZOOM01.FRA"), "zoom01.fra");
  EXPECT_EQ(Lowercase("Esc"), "esc");
  // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII and catch a range that is one too wide.
  // The last two bytes are capital letters in Latin-1 and must stay as they are, whatever the
  // locale.
  EXPECT_EQ(Lowercase("a-Z_[@]\xC4\xD6"), "a-z_[@]\xC4\xD6");
  EXPECT_EQ(Lowercase(""), "");
}
