// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DfxmlReport.h"
#include "app/DiskImage.h"
#include "cli/Commands.h"
#include "cli/MessagePump.h"
#include "cli/TerminalPrompter.h"
#include "platform/NameText.h"
#include "platform/SourceGuard.h"
#include "platform/SystemError.h"
#include "storage/StorageMedia.h"

namespace ornavel {
namespace fs = std::filesystem;
namespace {

// Reads the last system error, so call it right after the failure, before another call can replace
// the code.
std::string SystemText() {
  std::string text;
  const uint32_t code = GetLastSystemError();
  FormatSystemError(text, code);
  if (code == kErrorAccessDenied) text += kAccessHint;
  return text;
}

// FILE as given; a folder or nothing gets the default name (in the current folder).
fs::path ImagePathFor(const std::string& given) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const fs::path name = DefaultImageFileName(local) + ".img";
  if (given.empty()) return name;
  std::error_code ec;
  // The overload with an error code does not throw: a path that does not exist counts as no folder
  // and is taken as the image's own name.
  return fs::is_directory(given, ec) ? fs::path(given) / name : fs::path(given);
}

// The report of the image left by the copy: its bytes as its map describes them.
std::string WriteImageReport(const std::string& report, const std::string& source,
                             const fs::path& image, uint32_t sectorBytes) {
  // Returns an empty string on success, else why there is no report. The map has to be read first,
  // since the description of the image is made from it; the first step that fails ends the chain
  // and leaves its reason in why.
  CRescueMap map;
  std::string why;
  SSavedFile file;
  if (!ReadRescueMap(RescueMapPath(image), map, why) ||
      !DescribeDiskImage(image, map, sectorBytes, file, why))
    return "no report written: " + why;
  return WriteDfxmlReport(report, source,
                          DfxmlReport("ornavel-cli", ORNAVEL_VERSION, source, {file}));
}

// Every check comes before the first write: source, report path, source guard, replacing, free
// space. From the moment the disk is open, each early return closes it. The options are a copy,
// because the command line is filled in below.
int CreateImage(const std::string& source, const std::string& file, SImageOptions options,
                const std::string& report, CTerminalPrompter& prompter, CActivityLog& log) {
  struct stat st {};
  // stat follows links, so a link to a device is judged by the device it leads to.
  if (stat(source.c_str(), &st) != 0) {
    SetLastSystemErrorFromErrno();
    return Fail("cannot open " + source + ": " + SystemText());
  }
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode))
    return Fail(source + " is neither a block device nor a disk image file");
  const ESourceKind kind = S_ISBLK(st.st_mode) ? ESourceKind::Device : ESourceKind::ImageFile;
  CPhysicalDisk disk;
  uint64_t bytes = 0;
  if (!disk.Open(source, kind)) return Fail("cannot open " + source + ": " + SystemText());
  if (!(kind == ESourceKind::Device ? disk.GetDeviceSize(bytes) : disk.GetImageFileSize(bytes))) {
    disk.Close();
    return Fail("cannot tell the size of " + source);
  }

  const fs::path image = ImagePathFor(file);
  if (auto refused = CheckReportPath(report, source)) {
    disk.Close();
    return *refused;
  }
  // An image written onto the drive being copied, or over the file behind it, would overwrite
  // what it copies.
  if (const std::string refusal = CSourceGuard(source).Refusal(image, "The image file");
      !refusal.empty()) {
    disk.Close();
    return Fail(refusal);
  }
  std::error_code ec;
  // A bare name such as "disk.img" has an empty parent path; the free space is then looked up in
  // the current folder.
  const fs::path folder = image.has_parent_path() ? image.parent_path() : fs::path(".");
  // A map beside the image with areas left is a copy to go on with, never one to replace.
  const bool resume = CCreateDiskImage::Resumes(image, options.Retries);
  // Evaluated left to right, so the question appears only when the image exists and is not a copy
  // to go on with. The free space is checked after that, and not at all for a resumed copy.
  const bool replace =
      resume || !fs::exists(image, ec) ||
      prompter.Show(image.string() + " already exists.\nDo you want to replace it?", "Confirmation",
                    EIcon::Question, EButtons::YesNo) == EAnswer::Yes;
  if (!replace || (!resume && !ImageFitsOrUserAgrees(folder, bytes, prompter))) {
    disk.Close();
    return 1;
  }

  // Whole sectors only: 2,000,000 bytes in sectors of 512 give 3906.
  const uint64_t sectors = bytes / disk.BytesPerSector;
  std::fprintf(stderr, "%s %s (%llu sectors of %u bytes) to %s, its map in %s\n",
               resume ? "Continuing the copy of" : "Copying", source.c_str(),
               static_cast<unsigned long long>(sectors), disk.BytesPerSector, image.c_str(),
               RescueMapPath(image).c_str());
  // Holds the resolved image path, not FILE as typed: a default name is made from the current time
  // and would come out different on a later run.
  options.CommandLine = "ornavel-cli image create " + source + " " + image.string();
  CMessagePump pump;
  CCreateDiskImage copy(disk, sectors, disk.BytesPerSector, image, pump, prompter, options);
  copy.Log = &log;
  // Set before Start, because the pump counts a message without a handler as handled and drops it.
  pump.SetHandler([&copy](const CWorkerMessage& message) { copy.OnMessage(message); });
  // Stands as the result when Start fails and the page loop never runs.
  CCreateDiskImage::EResult result = CCreateDiskImage::EResult::Failed;
  if (copy.Start()) result = RunImagePage(copy, pump, prompter);
  // The page loop waits for the worker before it returns, so nothing is reading the disk any more.
  disk.Close();
  switch (result) {
    case CCreateDiskImage::EResult::Completed:
      std::fprintf(stderr, "Disk image: %s\n", image.c_str());
      break;
    case CCreateDiskImage::EResult::Aborted:
      if (copy.KeptPath().empty())
        std::fprintf(stderr, "Stopped; the partial copy of %s was deleted\n", image.c_str());
      else
        std::fprintf(stderr, "Stopped; %s and %s are kept: the same command continues the copy\n",
                     copy.KeptPath().c_str(), RescueMapPath(image).c_str());
      break;
    default:
      if (!copy.KeptPath().empty())
        std::fprintf(stderr, "Partial disk image kept: %s\n", copy.KeptPath().c_str());
      break;
  }
  SRunOutcome outcome = copy.Outcome();
  // A stopped or failed copy can still be reported, as far as it was kept; with an empty kept path
  // there is no image to describe.
  const fs::path kept = result == CCreateDiskImage::EResult::Completed ? image : copy.KeptPath();
  if (!report.empty() && !kept.empty()) {
    if (const std::string why = WriteImageReport(report, source, kept, disk.BytesPerSector);
        why.empty()) {
      std::fprintf(stderr, "Report written to %s\n", EscapedName(report).c_str());
    } else {
      // Fail only prints here, its status unused: the failure added to the outcome decides the
      // exit status, even after a completed copy.
      Fail(why);
      outcome.Add(EOutcome::Failed, why);
    }
  }
  return EndCommand("Disk image creation", outcome);
}

}  // namespace

int RunImageCommand(const std::vector<std::string>& arguments, const SImageOptions& options,
                    const std::string& report, CTerminalPrompter& prompter, CActivityLog& log) {
  // The empty check comes first, as arguments[0] needs an element. Without FILE an empty string is
  // passed on, which ImagePathFor turns into the default name.
  if (arguments.empty() || arguments[0] != "create" || arguments.size() < 2 || arguments.size() > 3)
    return Fail("use: image create SOURCE [FILE]");
  return CreateImage(arguments[1], arguments.size() == 3 ? arguments[2] : "", options, report,
                     prompter, log);
}

}  // namespace ornavel
