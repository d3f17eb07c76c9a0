// Output files, one writer for all of them (exports, PNG frames, recordings,
// path files). A file is written under a temporary name of its own,
// NAME.XXXXXX.part beside the name it stands for, made exclusively, and
// renamed onto the name when complete: a failed or interrupted run never
// leaves a broken file under the name, and two runs writing one name each
// leave their whole file, never a mix. What a name already is decides the rest:
// - a link is followed to the name it finally stands for: the file there is
//   replaced (or made), the link stays;
// - a device, FIFO or socket is written in place, never replaced: it cannot
//   be renamed onto, and `/dev/null` or a FIFO feeding another program is
//   what the user asked for;
// - a folder is refused.
// An interrupted recording keeps its temporary under a name of its own
// (KeepOutputOnSignal), never under the name it stands for.
// The temporaries are noted for the clean-up list (platform/shutdown.h), so
// that every way out of the program, an ending signal included, removes this
// run's own and no other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct OutputFile {
  std::string path;       // the name asked for, for messages
  std::string target;     // the name with its links followed: what the rename replaces
  std::string temporary;  // where the data goes until it is complete; empty when in place
  int descriptor = -1;
  int noted = -1;  // the temporary's place in the clean-up's list, -1 for none
  std::vector<uint8_t> buffer;
  size_t used = 0;
  int error = 0;         // errno of the first failed write; later writes are dropped
  uint64_t written = 0;  // bytes handed to WriteOutput so far
};

// Before a run that writes the name only at its end (--last-frame, a
// recording): "" when it can be written, else the message, "cannot create
// 'NAME': why", for the exit code of a file that cannot be created. A
// temporary is made and removed beside it; a device or FIFO is checked for
// write permission, not opened.
std::string OutputNameProblem(const std::string& path);
// Creates the temporary file (or opens the device or FIFO), with a buffer
// of bufferBytes (a stream's default; a small whole file needs less, and
// a block allocated and paged in anew for each of many small files costs
// more than their writing). False with the reason in error.
constexpr size_t kOutputBufferBytes = 256 * 1024;
bool StartOutputFile(OutputFile& out, const std::string& path, std::string& error,
                     size_t bufferBytes = kOutputBufferBytes);
// For a file that another program writes by name: the temporary is created
// and reserved, nothing is opened for writing in place.
bool ReserveOutputName(OutputFile& out, const std::string& path, std::string& error);
// The name the data is written to until the file is complete.
const std::string& OutputWritingName(const OutputFile& out);
void WriteOutput(OutputFile& out, const void* data, size_t size);
// Hands what is buffered to the system: it is in the file however the
// program ends from then on.
void FlushOutput(OutputFile& out);
// Writes all of data to a descriptor, through interrupted and short writes;
// false with errno's value in error.
bool WriteAll(int fd, const uint8_t* data, size_t size, int& error);
// Flushes and closes; with sync, a temporary is synced first (a recording,
// an export: the name never stands for data that did not reach the disk).
// On failure removes the temporary.
bool CloseOutputFile(OutputFile& out, bool sync, std::string& error);
// Renames the closed temporary onto its name; on failure removes it.
bool CommitOutputFile(OutputFile& out, std::string& error);
// From now on an ending signal renames the temporary to kept.name (what
// is written so far: the buffer goes to the file first) instead of
// removing it, writes kept.besideText to kept.besideName (a small file of
// what it takes to go on) and kept.note to standard error; every other way
// out still removes it. For work that a later run continues (an
// interrupted recording); one such per process. False when the temporary
// cannot be kept (written in place, a failed write, names or texts too
// long to note).
struct KeptOutput {
  std::string name;
  std::string note;
  std::string besideName;
  std::string besideText;
};
bool KeepOutputOnSignal(OutputFile& out, const KeptOutput& kept);
// Both of those, synced.
bool FinishOutputFile(OutputFile& out, std::string& error);
// After a failure: closes and removes the temporary. Safe to call twice.
void DiscardOutputFile(OutputFile& out);

// A whole file of bytes through its temporary; false with the reason in error.
bool WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error);
