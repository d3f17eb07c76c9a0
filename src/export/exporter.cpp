#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export/export.h"
#include "platform/platform.h"

namespace {

std::string FramePath(const Exporter& exporter, uint32_t step) {
  char name[32];
  std::snprintf(name, sizeof name, "/%06u.png", step);
  return exporter.options.directory + name;
}

void WriteOrEnd(const std::string& path) {
  std::string error;
  if (!WriteIndexedPng(path, DisplayMemory(), ColourRegisters(), error)) {
    RunExitRestorer();
    Explain("cannot write '" + path + "': " + error);
    std::exit(kExitWriteFailed);
  }
}

}  // namespace

bool StartExport(Exporter& exporter, const ExportOptions& options) {
  exporter.options = options;
  exporter.lastWrittenStep = 0;
  const std::string& dir = options.directory;
  if (dir.empty()) return true;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    Explain("cannot create export directory '" + dir + "': " + std::strerror(errno));
    return false;
  }
  struct stat info{};
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Explain("export target '" + dir + "' is not a directory");
    return false;
  }
  return true;
}

void ExportPresentedFrame(Exporter& exporter, uint32_t step) {
  if (exporter.options.directory.empty() || step % exporter.options.every != 0) return;
  WriteOrEnd(FramePath(exporter, step));
  exporter.lastWrittenStep = step;
}

void FinishExport(Exporter& exporter, uint32_t lastStep) {
  if (lastStep == 0) return;
  if (!exporter.options.directory.empty() && exporter.lastWrittenStep != lastStep) {
    WriteOrEnd(FramePath(exporter, lastStep));
    exporter.lastWrittenStep = lastStep;
  }
  if (!exporter.options.lastFrameFile.empty()) WriteOrEnd(exporter.options.lastFrameFile);
}
