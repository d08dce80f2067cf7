// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DiskImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>

#include "log/ActivityLog.h"
#include "platform/ByteReader.h"
#include "platform/SystemError.h"

namespace ornavel {
namespace {

// Read errors that only cost the sector: a bad sector, a missing one, a device hiccup.
bool IsSoftReadError(uint32_t code) {
  return code == 0 || code == kErrorCrc || code == kErrorSectorNotFound || code == kErrorIoDevice;
}

}  // namespace

std::string DefaultImageFileName(const std::tm& now) {
  char weekday[64] = {};
  std::strftime(weekday, sizeof weekday, "%A", &now);
  return FormatText("Ornavel Image File, %s, %02d-%02d-%02d, %02u.%02u.%02u", weekday, now.tm_mday,
                    now.tm_mon + 1, now.tm_year + 1900, static_cast<unsigned>(now.tm_hour),
                    static_cast<unsigned>(now.tm_min), static_cast<unsigned>(now.tm_sec));
}

bool ImageFitsOrUserAgrees(const std::filesystem::path& folder, uint64_t bytes,
                           IPrompter& prompter) {
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(folder, ec);
  if (ec || space.available >= bytes) return true;
  return prompter.Show(
             "Destination disk does not have enough space to save disk image.\nDo you still want "
             "to proceed?",
             "Information", EIcon::Information, EButtons::YesNoCancel) == EAnswer::Yes;
}

CCreateDiskImage::CCreateDiskImage(const CStorageMedia& source, uint64_t totalSectors,
                                   uint32_t sectorSize, std::filesystem::path imagePath,
                                   IMessageSink& page, IPrompter& prompter)
    : CWorkerRun(prompter),
      Source(source),
      Total(totalSectors),
      SectorSize(sectorSize),
      ImagePath(std::move(imagePath)),
      Page(page) {}

CCreateDiskImage::~CCreateDiskImage() {
  Wait();
}

bool CCreateDiskImage::Start() {
  std::string name;
  int err = OpenParentOf(ImagePath, ImageFolder, name);
  if (err == 0) err = Image.Create(ImageFolder, name, EReplace::Entry);
  if (err != 0) {
    errno = err;
    ShowSystemError(SetLastSystemErrorFromErrno(), "creating " + ImagePath.string());
    Result_ = EResult::Failed;
    return false;
  }
  StartWorker([this] { Work(); }, "Copying a drive to " + ImagePath.string(), Log);
  return true;
}

void CCreateDiskImage::Work() {
  const size_t chunkBytes = size_t{kImageChunkSectors} * SectorSize;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunkBytes]());
  bool ok = buffer != nullptr && SectorSize > 0;
  CRunGate& gate = Gate();
  // Whole chunks first; only the tail is copied sector by sector.
  const uint64_t chunked = Total - Total % kImageChunkSectors;
  for (uint64_t s = 0; ok && s < chunked; s += kImageChunkSectors) {
    ShowProgress(s);
    if (!gate.Check()) break;
    ok = CopySectors(buffer.get(), s, kImageChunkSectors);
  }
  for (uint64_t s = chunked; ok && s < Total; ++s) {
    ShowProgress(s);
    if (!gate.Check()) break;
    ok = CopySectors(buffer.get(), s, 1);
  }
  if (ok && !UserStopped) ShowProgress(Total);
  if (!UserStopped) {
    // Named only now, whole: a copy killed before this leaves no image, and an image it was to
    // replace stays as it was.
    if (ok) {
      if (const int err = Image.Commit()) {
        errno = err;
        ShowSystemError(SetLastSystemErrorFromErrno(), "naming " + ImagePath.string());
        ok = false;
      } else {
        Kept = ImageFolder.Path() / Image.Name();
      }
    }
    // What a failed copy read is kept, under a name that says it is not the image.
    if (!ok && Image.IsOpen()) {
      if (Image.Rename(ImagePath.filename().string() + ".partial", EReplace::NextFree) == 0 &&
          Image.Commit() == 0) {
        Kept = ImageFolder.Path() / Image.Name();
        if (Failure.empty()) Failure = "the copy could not be finished";
        Failure += "; what was read is kept in " + Kept.string();
      }
    }
    Page.Send(SImageDone{!ok});
  }
  // Checked again: a stop confirmed while the end was being reported still discards the copy.
  if (UserStopped) {
    Image.Discard();
    if (!Kept.empty()) ImageFolder.Remove(Kept.filename().string());
    Kept.clear();
    Result_ = EResult::Aborted;
  } else {
    Result_ = ok ? EResult::Completed : EResult::Failed;
  }
  if (Log) Log->Append(OutcomeLine("Disk image creation", Outcome()) + "\n");
  Done_ = true;
}

SRunOutcome CCreateDiskImage::Outcome() const {
  SRunOutcome outcome;
  if (Result_ == EResult::Aborted) outcome.Add(EOutcome::Stopped, "stopped by the user");
  if (Result_ == EResult::Failed)
    outcome.Add(EOutcome::Failed, Failure.empty() ? "the copy could not be finished" : Failure);
  if (Unreadable.Count() > 0) outcome.Add(EOutcome::Incomplete, UnreadableText());
  return outcome;
}

std::string CCreateDiskImage::UnreadableText() const {
  const uint64_t count = Unreadable.Count();
  return FormatText("%llu %s could not be read and %s zeros in the image: ",
                    static_cast<unsigned long long>(count), count == 1 ? "sector" : "sectors",
                    count == 1 ? "is" : "are") +
         Unreadable.Text();
}

bool CCreateDiskImage::CopySectors(uint8_t* buffer, uint64_t sector, uint32_t count) {
  std::memset(buffer, 0, size_t{count} * SectorSize);
  if (!ReadTolerantly(buffer, sector, count)) return false;
  if (sector == 0 && SectorSize >= kImageSectorSizeAt + 2) {
    PutLe(buffer + kImageCountAt, Total, 8);
    PutLe(buffer + kImageSectorSizeAt, SectorSize, 2);
  }
  return WriteOut(buffer, sector, count);
}

bool CCreateDiskImage::ReadTolerantly(uint8_t* buffer, uint64_t sector, uint32_t count) {
  if (Source.ReadSectors(buffer, count * SectorSize, sector)) return true;
  // Sector by sector through the request, each read once and past the page cache (which would
  // fail a whole page for one bad sector): a sector that fails stays zero.
  uint32_t error = GetLastSystemError();
  CRunGate& gate = Gate();
  for (uint32_t i = 0; i < count && gate.Check(); ++i) {
    if (!IsSoftReadError(error)) break;
    if (error == kErrorIoDevice) std::this_thread::sleep_for(DeviceErrorPause);
    uint8_t* at = buffer + size_t{i} * SectorSize;
    error = Source.ReadSectors(at, SectorSize, sector + i, nullptr, ECache::Bypass)
                ? 0
                : GetLastSystemError();
    if (error != 0 && IsSoftReadError(error)) {
      Unreadable.Add(sector + i);
      ++Bad;
    }
  }
  if (IsSoftReadError(error)) return true;
  ShowSystemError(error, "reading the source at sector " + std::to_string(sector));
  return false;
}

bool CCreateDiskImage::WriteOut(const uint8_t* buffer, uint64_t sector, uint32_t count) {
  const size_t bytes = size_t{count} * SectorSize;
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pwrite(Image.Fd(), buffer + done, bytes - done,
                             static_cast<off_t>(sector * SectorSize + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ShowSystemError(SetLastSystemErrorFromErrno(), "writing " + ImagePath.string());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void CCreateDiskImage::ShowSystemError(uint32_t code, const std::string& during) {
  std::string text;
  FormatSystemError(text, code);
  Prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
  Failure = during + ": " + text;
}

void CCreateDiskImage::ShowProgress(uint64_t sector) {
  Current = sector;
  if (Total > 0) Percent_ = static_cast<int>(sector * 100 / Total);
}

void CCreateDiskImage::OnMessage(const CWorkerMessage& message) {
  const auto* done = std::get_if<SImageDone>(&message);
  if (!done) return;
  StopClock();
  if (done->Failed || UserStopped) return;
  // Sent once the copy is over: the unreadable sectors are all counted.
  if (Unreadable.Count() == 0) {
    Prompter.Show("Disk image created successfully.", "Information", EIcon::Information,
                  EButtons::Ok);
    return;
  }
  Prompter.Show("Disk image created, but " + UnreadableText() + ".", "Information",
                EIcon::Information, EButtons::Ok);
}

bool CCreateDiskImage::Progress(uint64_t& total, uint64_t& done) const {
  total = Total;
  done = Current;
  return true;
}

void CCreateDiskImage::Stop() {
  if (!Running() || Done_ || UserStopped) return;
  ConfirmStop([this] {
    UserStopped = true;
    Prompter.Show("Disk image creation process is aborted.", "Information", EIcon::Information,
                  EButtons::Ok);
  });
}

}  // namespace ornavel
