// The run-time's ways out: the fatal failure report, checked allocation and
// the end on Ctrl-Break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Error numbers of the fatal report, in the numbering of the old system.
constexpr int16_t kErrorFileNotFound = 2;
constexpr int16_t kErrorPathNotFound = 3;
constexpr int16_t kErrorTooManyOpenFiles = 4;
constexpr int16_t kErrorAccessDenied = 5;
constexpr int16_t kErrorReadFault = 30;
constexpr int16_t kErrorGeneralFailure = 31;
constexpr int16_t kErrorOutOfMemory = 203;

// Exit codes the programs share, besides the error numbers above: a command
// line they cannot take, and a run that could not write what it makes.
constexpr int kExitUsage = 64;
constexpr int kExitNoEncoder = 69;  // the ffmpeg program cannot be run
constexpr int kExitCannotCreate = 73;
constexpr int kExitWriteFailed = 74;
constexpr int kExitNoMemory = 71;  // memory cannot hold the work asked for

// Where a failure happened: the first group names the area, the second the
// operation. docs/formats.md lists them.
struct FailureSite {
  uint16_t area;
  uint16_t operation;
};

// The sites, one for each row of the failure table in docs/formats.md; the
// areas are the recording (1), the path file (2) and memory (3).
constexpr FailureSite kSiteFindRecording{1, 0}, kSiteOpenRecording{1, 1}, kSiteReadRecording{1, 2},
    kSiteCloseRecording{1, 4};
constexpr FailureSite kSiteFindZoomPath{2, 0}, kSiteOpenZoomPath{2, 1}, kSiteReadZoomPath{2, 2},
    kSiteRewindZoomPath{2, 3}, kSiteCloseZoomPath{2, 4};
constexpr FailureSite kSiteFrameMemory{3, 1}, kSitePaletteMemory{3, 2}, kSiteDriftMemory{3, 3},
    kSiteFileBufferMemory{3, 4};

// Runs the clean-up list (platform/shutdown.h), writes "Runtime error NNN at
// AAAA:OOOO." to standard output and the explanation (when not empty) as
// "PROGRAM: ..." on standard error, and ends the program with the error
// number as exit code.
[[noreturn]] void RuntimeError(int16_t number, FailureSite site, const std::string& explanation);

// The report line alone, for tests.
std::string RuntimeErrorLine(int16_t number, FailureSite site);

// Every block of the player's own comes from TryAllocateBlock: size bytes
// aligned to 64, or null when memory is short. AllocateBlock ends the
// program then, with error 203 at the site; a caller that reports first
// ends it with OutOfMemory.
void* TryAllocateBlock(size_t size);
// The bytes this process may still take: the least of the memory the
// machine has available, its control group's limit and its own limit of
// address space (ulimit -v); UINT64_MAX where none is known.
uint64_t AvailableMemoryBytes();
void* AllocateBlock(size_t size, FailureSite site);
[[noreturn]] void OutOfMemory(FailureSite site);
void FreeBlock(void* block);

// One line on standard error, prefixed with the program's name
// (SetProgramName).
void Explain(const std::string& text);

// Ctrl-Break taken from the keyboard: the clean-up list, "^C" on the
// screen, exit code 255.
[[noreturn]] void EndOnBreak();

// A failure outside the fatal report (an export that cannot go on): the
// clean-up list, the explanation as "PROGRAM: ...", and the exit code.
[[noreturn]] void EndOnFailure(int code, const std::string& explanation);
