// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DiskImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nettle/sha2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "log/ActivityLog.h"
#include "platform/ByteReader.h"
#include "platform/SystemError.h"

namespace ornavel {
namespace {

// Read errors that only cost the sector: a bad sector, a missing one, a device hiccup.
bool IsSoftReadError(uint32_t code) {
  return code == 0 || code == kErrorCrc || code == kErrorSectorNotFound || code == kErrorIoDevice;
}

// The values are the copying pass numbers, which Work casts straight to a kind; the two must stay
// in step.
enum EPassKind { kSkipping = 1, kFirstErrorEndsBlock = 2, kSweeping = 3 };

std::string HashHex(const uint8_t* data, size_t size) {
  sha256_ctx hash;
  sha256_init(&hash);
  sha256_update(&hash, size, data);
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&hash, sizeof digest, digest);
  std::string hex;
  for (const uint8_t byte : digest)
    hex += FormatText("%02x", byte);
  return hex;
}

// "1.5 MB", in the units a drive is sold in.
std::string Amount(uint64_t bytes) {
  const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // 999 stays 999 B, and 1500000 divides twice to give 1.5 MB; PB has nothing above it, so the
  // loop stops there however large the value.
  while (value >= 1000 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  return unit == 0 ? FormatText("%llu B", static_cast<unsigned long long>(bytes))
                   : FormatText("%.1f %s", value, units[unit]);
}

const char* PhaseName(EPhase phase) {
  switch (phase) {
    case EPhase::Copying:
      return "copying";
    case EPhase::Trimming:
      return "trimming";
    case EPhase::Scraping:
      return "scraping";
    case EPhase::Retrying:
      return "retrying";
    default:
      return "finished";
  }
}

}  // namespace

std::string RescueProgressText(const SRescueProgress& p) {
  return FormatText(
      "rescued %s, bad %zu %s %s, non-tried %s, to trim and scrape %s, %s/s (avg %s/s), "
      "last read %u s ago, %s pass %u %s",
      Amount(p.Rescued).c_str(), p.BadAreas, p.BadAreas == 1 ? "area" : "areas",
      Amount(p.BadBytes).c_str(), Amount(p.NonTried).c_str(), Amount(p.Pending).c_str(),
      Amount(p.CurrentRate).c_str(), Amount(p.AverageRate).c_str(), p.SinceGoodRead,
      PhaseName(p.Phase), p.Pass, p.Backwards ? "backwards" : "forwards");
}

// The day comes first, then month and year; tm counts months from 0 and years from 1900, hence the
// additions. No extension is added, and the weekday follows the locale in force.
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
  // Where the free space cannot be told, the copy goes ahead without asking.
  if (ec || space.available >= bytes) return true;
  return prompter.Show(
             "Destination disk does not have enough space to save disk image.\nDo you still want "
             "to proceed?",
             "Information", EIcon::Information, EButtons::YesNoCancel) == EAnswer::Yes;
}

// MapPath is made from the member ImagePath, as the parameter has been moved from by then;
// ImagePath therefore has to be declared before MapPath in the class.
CCreateDiskImage::CCreateDiskImage(const CStorageMedia& source, uint64_t totalSectors,
                                   uint32_t sectorSize, std::filesystem::path imagePath,
                                   IMessageSink& page, IPrompter& prompter, SImageOptions options)
    : CWorkerRun(prompter),
      Source(source),
      Total(totalSectors),
      SectorSize(sectorSize),
      ImagePath(std::move(imagePath)),
      Page(page),
      Options(std::move(options)),
      MapPath(RescueMapPath(ImagePath)),
      Map(totalSectors * sectorSize) {}

CCreateDiskImage::~CCreateDiskImage() {
  Wait();
  if (ImageFd >= 0) close(ImageFd);
  std::free(Buffer);
}

// Tells Start whether to continue an earlier copy or begin a new one. With no partial image, a map
// in phase Done with 10 bad sectors and nothing else left resumes only when retries were asked
// for; with none, the image counts as finished and a new copy is made.
bool CCreateDiskImage::Resumes(const std::filesystem::path& imagePath, uint32_t retries) {
  std::error_code ec;
  const std::filesystem::path mapPath = RescueMapPath(imagePath);
  if (!std::filesystem::exists(mapPath, ec)) return false;
  // A partial image beside its map is always continued, if only to be named.
  std::filesystem::path partial = imagePath;
  partial += ".partial";
  if (std::filesystem::exists(partial, ec)) return true;
  CRescueMap map;
  std::string why;
  // A damaged map is refused by Start, saying why, never quietly replaced.
  if (!ReadRescueMap(mapPath, map, why)) return true;
  const uint64_t done = map.BytesOf(ERescue::Finished) + map.BytesOf(ERescue::BadSector);
  return map.Phase != EPhase::Done || done < map.Bytes() ||
         (retries > 0 && map.BytesOf(ERescue::BadSector) > 0);
}

// Sets up everything on the calling thread, so Map and the clocks are not shared until
// StartWorker. Any failure is shown, sets Failed and returns false with no worker started; the
// destructor then releases what was opened.
bool CCreateDiskImage::Start() {
  std::string name;
  int err = OpenParentOf(ImagePath, ImageFolder, name);
  if (err == 0 && SectorSize == 0) err = EINVAL;
  // The one buffer for source reads; a ReadArea of more than kImageClusterBytes would overrun it.
  Buffer = static_cast<uint8_t*>(std::aligned_alloc(4096, kImageClusterBytes));
  if (err == 0 && !Buffer) err = ENOMEM;
  if (err != 0) {
    errno = err;
    ShowSystemError(SetLastSystemErrorFromErrno(), "creating " + ImagePath.string());
    Result_ = EResult::Failed;
    return false;
  }
  // Only a file gives way to the image: never a folder or a device.
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW looks at the entry itself, so a link passes even when it leads to a
  // folder; a name that does not exist passes because the call fails.
  if (fstatat(ImageFolder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
    ShowSystemError(SetLastSystemErrorFromErrno(), "creating " + ImagePath.string());
    Result_ = EResult::Failed;
    return false;
  }
  std::string why;
  // True when opening failed. why stays empty where the failure was already shown as a system
  // error, which is then not shown twice.
  if (Resumes(ImagePath, Options.Retries) ? !OpenResumed(MapPath, why) : !OpenNew()) {
    if (!why.empty()) ShowFailure(why);
    Result_ = EResult::Failed;
    return false;
  }
  StartedAt = LastGoodAt = RateAt = std::chrono::steady_clock::now();
  // A map is on disk before the worker's first read, so a copy killed early can be continued too.
  if (!SaveMap(true)) {
    Result_ = EResult::Failed;
    return false;
  }
  StartWorker([this] { Work(); }, "Copying a drive to " + ImagePath.string(), Log);
  return true;
}

bool CCreateDiskImage::OpenNew() {
  WorkingName = ImagePath.filename().string() + ".partial";
  // A partial image left without its map is no copy this run can continue: it is replaced.
  ImageFolder.Remove(WorkingName);
  if (const int err = OpenInPlace(ImageFolder, WorkingName, true, ImageFd)) {
    errno = err;
    ShowSystemError(SetLastSystemErrorFromErrno(), "creating " + ImagePath.string());
    return false;
  }
  // The head hash stays empty until ReadArea has read the start of the source, and OpenResumed
  // skips its comparison while it is empty.
  Map.Source = SRescueSource{Bytes(), SectorSize, "", Options.Exact};
  // Full length from the start, sector 0 with its header even while it is unread.
  std::memset(Buffer, 0, SectorSize);
  // Writing the last sector gives the file its whole length: 1000 sectors of 512 bytes need a
  // write at 511488 to reach 512000, and what lies between reads as zeros. An empty source is left
  // out because Bytes() - SectorSize would wrap below zero.
  return Total == 0 ||
         (WriteOut(Buffer, Bytes() - SectorSize, SectorSize) && WriteOut(Buffer, 0, SectorSize));
}

// Works on a local map and moves it into Map only at the end, so a refusal leaves Map as it was
// built. The source is compared before the image is opened: size and sector size first, then the
// hash of its first bytes where the map has one.
bool CCreateDiskImage::OpenResumed(const std::filesystem::path& mapPath, std::string& why) {
  CRescueMap map;
  if (!ReadRescueMap(mapPath, map, why) || !map.FitTo(Bytes(), why)) {
    why = "the rescue map " + mapPath.string() + " cannot be continued: " + why;
    return false;
  }
  const std::string refused = "the rescue map " + mapPath.string() +
                              " was made from another source than " + Source.Name + ": ";
  if (map.Source) {
    if (map.Source->Bytes != Bytes() || map.Source->SectorBytes != SectorSize) {
      why = refused + FormatText("it had %llu bytes in sectors of %u bytes, this one %llu in %u",
                                 static_cast<unsigned long long>(map.Source->Bytes),
                                 map.Source->SectorBytes, static_cast<unsigned long long>(Bytes()),
                                 SectorSize);
      return false;
    }
    if (!map.Source->HeadHash.empty()) {
      const uint32_t head = static_cast<uint32_t>(std::min<uint64_t>(kRescueHeadBytes, Bytes()));
      if (!Source.ReadSectors(Buffer, head, 0, nullptr, ECache::Bypass)) {
        why = "the first sectors of " + Source.Name +
              " cannot be read to tell whether it is the source of " + mapPath.string();
        return false;
      }
      if (HashHex(Buffer, head) != map.Source->HeadHash) {
        why = refused + "its first sectors differ";
        return false;
      }
    }
    if (Options.Exact && !map.Source->Exact) {
      why = ImagePath.string() +
            " was begun with a header in sector 0; it is continued so, "
            "without --exact";
      return false;
    }
    Options.Exact = map.Source->Exact;
  } else {
    // A map of ddrescue's: its image is the source bit for bit.
    Options.Exact = true;
    map.Source = SRescueSource{Bytes(), SectorSize, "", true};
  }
  // The partial image, else the named one (ddrescue's, or a finished copy retried).
  const std::string partial = ImagePath.filename().string() + ".partial";
  // Only a missing file leads on to the second name; any other error ends the search, so a partial
  // image that cannot be opened is not passed over.
  for (const std::string& name : {partial, ImagePath.filename().string()}) {
    const int err = OpenInPlace(ImageFolder, name, false, ImageFd);
    if (err == 0) {
      WorkingName = name;
      break;
    }
    if (err != ENOENT) {
      errno = err;
      ShowSystemError(SetLastSystemErrorFromErrno(), "opening " + name);
      return false;
    }
  }
  if (ImageFd < 0) {
    why = "the rescue map " + mapPath.string() + " is there, but not its image " +
          ImagePath.string() + " (nor " + partial + ")";
    return false;
  }
  Map = std::move(map);
  return true;
}

// Runs on the worker thread and goes through the phases from the start even when resuming: each
// asks the map for areas of its own status, so finished work costs nothing but the lookup. ok goes
// false on a stop as well as on an error, and the end of the method still saves the map in both
// cases.
void CCreateDiskImage::Work() {
  const bool reverse = Options.Reverse;
  bool ok = true;
  // Taken now because the phases below overwrite Map.Phase and Map.Pass on their way to the
  // retries.
  const EPhase resumedPhase = Map.Phase;
  const uint32_t resumedPass = Map.Pass;
  // Copying: skipping past errors, then the skipped areas from their other side, then a sweep.
  for (uint32_t pass = 1; ok && pass <= 3; ++pass)
    ok = CopyPass(pass, (pass == 2) != reverse, static_cast<int>(pass));
  if (ok) ok = Trim();
  if (ok) {
    SetPhase(EPhase::Scraping, 1, reverse);
    ok = SectorPass(ERescue::NonScraped, reverse);
  }
  // Retries go on from the pass a stopped copy was in, each the other way from the one before.
  const uint32_t firstRetry = resumedPhase == EPhase::Retrying ? resumedPass : 1;
  // Resumed in retry 2 with Retries 3, this runs passes 2 and 3. Without Reverse, odd passes go
  // forwards and even ones backwards.
  for (uint32_t pass = firstRetry; ok && pass <= Options.Retries; ++pass) {
    SetPhase(EPhase::Retrying, pass, (pass % 2 == 0) != reverse);
    ok = SectorPass(ERescue::BadSector, (pass % 2 == 0) != reverse);
  }
  if (ok) SetPhase(EPhase::Done, 1, false);
  // Flushed before the rename, so that a newly named image has its bytes on disk. It is flushed
  // after a stop or an earlier failure too, but an error here is then not shown.
  if (ImageFd >= 0 && fsync(ImageFd) != 0 && ok) {
    ShowSystemError(SetLastSystemErrorFromErrno(), "writing " + ImagePath.string());
    ok = false;
  }
  if (ok && !UserStopped) {
    // Named only now, whole; the file it replaces (which the user agreed to) stays till then.
    // Named before the last map is written: a kill in between leaves a map with areas left,
    // which continues the named image.
    const std::string name = ImagePath.filename().string();
    if (WorkingName != name) {
      if (const int err = RenameEntry(ImageFolder, WorkingName, name, EReplace::Entry)) {
        errno = err;
        ShowSystemError(SetLastSystemErrorFromErrno(), "naming " + ImagePath.string());
        ok = false;
      } else {
        WorkingName = name;
      }
    }
  }
  if (!SaveMap(true)) ok = false;
  Kept = ImageFolder.Path() / WorkingName;
  if (!ok && !UserStopped) {
    if (Failure.empty()) Failure = "the copy could not be finished";
    Failure += "; what was read is kept in " + Kept.string() + ", and " + MapPath.string() +
               " continues it";
  }
  if (!UserStopped) Page.Send(SImageDone{!ok});
  // Checked again: a stop confirmed while the end was being reported still ends the copy.
  if (UserStopped) {
    if (!KeepStopped) DeleteCopy();
    Result_ = EResult::Aborted;
  } else {
    Result_ = ok ? EResult::Completed : EResult::Failed;
  }
  if (Log) Log->Append(OutcomeLine("Disk image creation", Outcome()) + "\n");
  // Set last: once it is true, Stop does nothing.
  Done_ = true;
}

void CCreateDiskImage::DeleteCopy() {
  // Only a partial copy: a named image continued here (ddrescue's, or a finished one retried)
  // is the user's, and so is its map.
  if (WorkingName == ImagePath.filename().string()) return;
  if (ImageFd >= 0) close(ImageFd);
  ImageFd = -1;
  ImageFolder.Remove(WorkingName);
  ImageFolder.Remove(MapPath.filename().string());
  // An empty Kept makes Outcome say only that the user stopped the copy, with nothing to continue.
  Kept.clear();
}

// Walks the NonTried areas with pos as the cursor, reading at most a cluster at a time. A failed
// read becomes NonTrimmed, while what is jumped over stays NonTried and is found by the next pass.
// False means a stop or a hard error; true means no untried area is left ahead of pos.
bool CCreateDiskImage::CopyPass(uint32_t pass, bool backwards, int kind) {
  uint64_t pos = backwards ? Bytes() : 0;
  // Rounded down to whole sectors so that pos stays on a sector boundary. For 1000000000000 bytes
  // in sectors of 512, the first skip is 9999872 and the limit 10000000000, unless a cluster is
  // larger.
  const uint64_t firstSkip =
      std::max<uint64_t>(kImageClusterBytes, Bytes() / 100'000 / SectorSize * SectorSize);
  const uint64_t maxSkip = std::max<uint64_t>(firstSkip, Bytes() / 100 / SectorSize * SectorSize);
  Skip = firstSkip;
  bool started = false;
  for (;;) {
    const auto next = [&] {
      std::lock_guard lock(MapMutex);
      return Map.Next(ERescue::NonTried, pos, backwards);
    }();
    if (!next) return true;
    if (!started) {
      SetPhase(EPhase::Copying, pass, backwards);
      started = true;
    }
    // Reads on cluster boundaries, inside the block.
    uint64_t from, to;
    // If a cluster were 65536 bytes, an area starting at 100000 would be read to 131072 first and
    // by whole clusters from there. Backwards, the - 1 matters: from 131072 it gives 65536, where
    // to itself would give 131072 and an empty read.
    if (!backwards) {
      from = std::max(pos, next->Pos);
      to = std::min(next->End(), (from / kImageClusterBytes + 1) * kImageClusterBytes);
    } else {
      to = std::min(pos, next->End());
      from = std::max(next->Pos, (to - 1) / kImageClusterBytes * kImageClusterBytes);
    }
    const ERead read = ReadArea(from, to - from, ERescue::NonTrimmed);
    if (read == ERead::Hard || read == ERead::Stopped) return false;
    if (read == ERead::Good) {
      Skip = firstSkip;
      pos = backwards ? from : to;
      continue;
    }
    if (kind == kSweeping) {
      pos = backwards ? from : to;
    } else if (kind == kFirstErrorEndsBlock) {
      // The rest of this block is left for the sweep.
      pos = backwards ? next->Pos : next->End();
    } else {
      // Backwards, the distance is compared first because from - Skip could wrap below zero;
      // either way the jump stays inside the block.
      pos = backwards ? (from - next->Pos > Skip ? from - Skip : next->Pos)
                      : std::min(next->End(), to + Skip);
      // Errors in a row jump 1, 2, 4, 8 times the first skip, up to the limit; a good read in
      // between starts again from the first.
      Skip = std::min(Skip * 2, maxSkip);
    }
  }
}

// Narrows each NonTrimmed block, sector by sector, to the part between its outermost bad sectors.
// In sectors 100 to 107 with 103 and 105 bad, the front reads 100 to 103, the back 107 to 105, and
// only 104 is left as NonScraped.
bool CCreateDiskImage::Trim() {
  uint64_t pos = 0;
  bool started = false;
  for (;;) {
    std::optional<CRescueMap::SBlock> block;
    bool badBefore = false, badAfter = false;
    {
      std::lock_guard lock(MapMutex);
      block = Map.Next(ERescue::NonTrimmed, pos, false);
      if (!block) return true;
      badBefore = block->Pos > 0 && Map.StatusAt(block->Pos - 1) == ERescue::BadSector;
      badAfter = block->End() < Bytes() && Map.StatusAt(block->End()) == ERescue::BadSector;
    }
    if (!started) {
      SetPhase(EPhase::Trimming, 1, false);
      started = true;
    }
    // From the leading edge forwards to the first bad sector, then from the trailing edge
    // backwards to the next; an edge beside a bad sector is trimmed already.
    uint64_t lead = block->Pos, trail = block->End();
    if (!badBefore) {
      for (; lead < trail; lead += SectorSize) {
        const ERead read = ReadArea(lead, SectorSize, ERescue::BadSector);
        if (read == ERead::Hard || read == ERead::Stopped) return false;
        if (read == ERead::Bad) {
          // break skips the loop's own step, and the bad sector, already marked, must not be read
          // again from the other side.
          lead += SectorSize;
          break;
        }
      }
    }
    if (!badAfter) {
      for (; trail > lead; trail -= SectorSize) {
        const ERead read = ReadArea(trail - SectorSize, SectorSize, ERescue::BadSector);
        if (read == ERead::Hard || read == ERead::Stopped) return false;
        if (read == ERead::Bad) {
          trail -= SectorSize;
          break;
        }
      }
    }
    {
      std::lock_guard lock(MapMutex);
      if (trail > lead) Map.Mark(lead, trail - lead, ERescue::NonScraped);
    }
    pos = block->End();
  }
}

// Reads single sectors of one status, for scraping and for retries. In a retry a failed sector
// keeps its status, so only pos moves the search on; without it Next would find the same sector
// again.
bool CCreateDiskImage::SectorPass(ERescue status, bool backwards) {
  uint64_t pos = backwards ? Bytes() : 0;
  for (;;) {
    std::optional<CRescueMap::SBlock> block;
    {
      std::lock_guard lock(MapMutex);
      block = Map.Next(status, pos, backwards);
    }
    if (!block) return true;
    const uint64_t first =
        backwards ? std::min(pos, block->End()) - SectorSize : std::max(pos, block->Pos);
    const ERead read = ReadArea(first, SectorSize, ERescue::BadSector);
    if (read == ERead::Hard || read == ERead::Stopped) return false;
    pos = backwards ? first : first + SectorSize;
  }
}

// The one path from source to image in the passes: reads, writes out, then marks the area
// Finished, or with the given status after a soft read error. A stop, a hard read error or a
// failed write leaves the area's status as it was, so a resumed copy tries it again.
CCreateDiskImage::ERead CCreateDiskImage::ReadArea(uint64_t pos, uint64_t size, ERescue failed) {
  if (!Gate().Check() || UserStopped) return ERead::Stopped;
  {
    std::lock_guard lock(MapMutex);
    Map.CurrentPos = Backwards ? pos + size : pos;
  }
  Current = pos / SectorSize;
  const auto count = static_cast<uint32_t>(size);
  const bool good = Source.ReadSectors(Buffer, count, pos / SectorSize, nullptr, ECache::Bypass);
  const uint32_t error = good ? 0 : GetLastSystemError();
  if (!good && !IsSoftReadError(error)) {
    ShowSystemError(error, "reading the source at sector " + std::to_string(pos / SectorSize));
    SaveMap(true);
    return ERead::Hard;
  }
  if (good) {
    // The first bytes, once read, say which drive the map belongs to.
    if (pos == 0 && size >= std::min<uint64_t>(kRescueHeadBytes, Bytes())) {
      std::lock_guard lock(MapMutex);
      // Hashed before the header goes into Buffer, since OpenResumed compares with the source's
      // own bytes. A read shorter than the head records nothing.
      Map.Source->HeadHash = HashHex(Buffer, std::min<uint64_t>(kRescueHeadBytes, Bytes()));
    }
    if (pos == 0 && !Options.Exact && SectorSize >= kImageSectorSizeAt + 2) {
      PutLe(Buffer + kImageCountAt, Total, 8);
      PutLe(Buffer + kImageSectorSizeAt, SectorSize, 2);
    }
    // Written before it is marked: Finished must not stand for bytes the image lacks.
    if (!WriteOut(Buffer, pos, size)) {
      SaveMap(true);
      return ERead::Hard;
    }
  } else if (error == kErrorIoDevice) {
    std::this_thread::sleep_for(DeviceErrorPause);
  }
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(MapMutex);
    Map.Mark(pos, size, good ? ERescue::Finished : failed);
    if (good) {
      LastGoodAt = now;
      ReadBytesTotal += size;
      RateBytes += size;
    }
    // The rate covers at least a second: 50000000 bytes in 1250 ms give 40000000 per second.
    // Failed reads add time but no bytes, so the rate drops over bad areas.
    if (now - RateAt >= std::chrono::seconds(1)) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - RateAt).count();
      CurrentRate = RateBytes * 1000 / static_cast<uint64_t>(std::max<long long>(ms, 1));
      RateBytes = 0;
      RateAt = now;
    }
    const uint64_t pending = Map.BytesOf(ERescue::NonTried) + Map.BytesOf(ERescue::NonTrimmed) +
                             Map.BytesOf(ERescue::NonScraped);
    // Bad sectors count as dealt with, so 1000 sectors with 100 still pending show 90 whatever
    // came of the rest, and retries do not move the figure.
    if (Bytes() > 0) Percent_ = static_cast<int>((Bytes() - pending) * 100 / Bytes());
  }
  if (!SaveMap(false)) return ERead::Hard;
  return good ? ERead::Good : ERead::Bad;
}

bool CCreateDiskImage::WriteOut(const uint8_t* buffer, uint64_t pos, uint64_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(ImageFd, buffer + done, size - done, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // pwrite sets no errno when it writes nothing, so a full disk is reported in its place.
      if (n == 0) errno = ENOSPC;
      ShowSystemError(SetLastSystemErrorFromErrno(), "writing " + ImagePath.string());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool CCreateDiskImage::SaveMap(bool now) {
  const auto at = std::chrono::steady_clock::now();
  // ReadArea calls this after each area it marks; the interval keeps that from rewriting the map
  // every time. A kill loses only the marks made since the last save, and those areas are read
  // again.
  if (!now && at - MapSavedAt < MapInterval) return true;
  // The image's bytes reach the disk before a map that says they were read.
  if (ImageFd >= 0) fdatasync(ImageFd);
  std::string text;
  {
    std::lock_guard lock(MapMutex);
    text = Map.Text(Options.CommandLine);
  }
  MapSavedAt = at;
  if (const int err = WriteWholeFile(MapPath, text.data(), text.size(), EReplace::Entry)) {
    errno = err;
    ShowSystemError(SetLastSystemErrorFromErrno(), "writing " + MapPath.string());
    return false;
  }
  return true;
}

void CCreateDiskImage::SetPhase(EPhase phase, uint32_t pass, bool backwards) {
  std::lock_guard lock(MapMutex);
  Map.Phase = phase;
  Map.Pass = pass;
  Backwards = backwards;
}

// The parts add up: a stopped copy with bad sectors is both Stopped and Incomplete, and a
// completed one with bad sectors is Incomplete. BadSectors and UnreadableText take MapMutex
// themselves, so it is not held here.
SRunOutcome CCreateDiskImage::Outcome() const {
  SRunOutcome outcome;
  if (Result_ == EResult::Aborted)
    outcome.Add(EOutcome::Stopped, Kept.empty() ? "stopped by the user"
                                                : "stopped by the user; " + Kept.string() +
                                                      " and " + MapPath.string() + " continue it");
  if (Result_ == EResult::Failed)
    outcome.Add(EOutcome::Failed, Failure.empty() ? "the copy could not be finished" : Failure);
  if (BadSectors() > 0) outcome.Add(EOutcome::Incomplete, UnreadableText());
  return outcome;
}

uint64_t CCreateDiskImage::BadSectors() const {
  std::lock_guard lock(MapMutex);
  return Map.BytesOf(ERescue::BadSector) / SectorSize;
}

std::vector<CRescueMap::SBlock> CCreateDiskImage::MapBlocks() const {
  std::lock_guard lock(MapMutex);
  return Map.Blocks();
}

SRescueProgress CCreateDiskImage::Rescue() const {
  std::lock_guard lock(MapMutex);
  SRescueProgress p;
  p.Rescued = Map.BytesOf(ERescue::Finished);
  p.NonTried = Map.BytesOf(ERescue::NonTried);
  p.Pending = Map.BytesOf(ERescue::NonTrimmed) + Map.BytesOf(ERescue::NonScraped);
  p.BadBytes = Map.BytesOf(ERescue::BadSector);
  p.BadAreas = Map.AreasOf(ERescue::BadSector);
  const auto now = std::chrono::steady_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - StartedAt).count();
  // Counts only bytes read in this run, not what an earlier one left in the map; in the first
  // second the total stands in for the rate.
  p.AverageRate = seconds > 0 ? ReadBytesTotal / static_cast<uint64_t>(seconds) : ReadBytesTotal;
  p.CurrentRate = CurrentRate;
  p.SinceGoodRead = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(now - LastGoodAt).count());
  p.Phase = Map.Phase;
  p.Pass = Map.Pass;
  p.Backwards = Backwards;
  return p;
}

std::string CCreateDiskImage::UnreadableText() const {
  uint64_t count = 0;
  std::string runs;
  size_t listed = 0;
  {
    std::lock_guard lock(MapMutex);
    for (const CRescueMap::SBlock& block : Map.Blocks()) {
      if (block.Status != ERescue::BadSector) continue;
      // End() is one past the block, hence the - 1: a block from 5120 to an End() of 7168 in
      // sectors of 512 is sectors 10 to 13, written 10-13 and counted as 4.
      const uint64_t first = block.Pos / SectorSize, last = (block.End() - 1) / SectorSize;
      count += last - first + 1;
      if (++listed > CSectorRuns::kRunsKept) continue;
      if (!runs.empty()) runs += ", ";
      runs += std::to_string(first);
      if (last > first) runs += "-" + std::to_string(last);
    }
  }
  if (listed > CSectorRuns::kRunsKept) runs += ", ...";
  return FormatText("%llu %s could not be read and %s zeros in the image: ",
                    static_cast<unsigned long long>(count), count == 1 ? "sector" : "sectors",
                    count == 1 ? "is" : "are") +
         runs;
}

void CCreateDiskImage::ShowSystemError(uint32_t code, const std::string& during) {
  // The first failure is the one that ended the copy; what fails after it follows from it.
  if (!Failure.empty()) return;
  std::string text;
  FormatSystemError(text, code);
  Prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
  Failure = during + ": " + text;
}

void CCreateDiskImage::ShowFailure(const std::string& text) {
  Prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
  Failure = text;
}

void CCreateDiskImage::OnMessage(const CWorkerMessage& message) {
  const auto* done = std::get_if<SImageDone>(&message);
  if (!done) return;
  StopClock();
  // A failure was already shown by ShowSystemError and a stop by Stop, so neither gets a second
  // message.
  if (done->Failed || UserStopped) return;
  // Sent once the copy is over: the unreadable sectors are all counted.
  if (BadSectors() == 0) {
    Prompter.Show("Disk image created successfully.", "Information", EIcon::Information,
                  EButtons::Ok);
    return;
  }
  Prompter.Show("Disk image created, but " + UnreadableText() + ".", "Information",
                EIcon::Information, EButtons::Ok);
}

bool CCreateDiskImage::Progress(uint64_t& total, uint64_t& done) const {
  total = 100;
  done = static_cast<uint64_t>(Percent_.load());
  return true;
}

void CCreateDiskImage::Stop() {
  if (!Running() || Done_ || UserStopped) return;
  ConfirmStop([this] {
    // Set before UserStopped, since the worker may read KeepStopped as soon as it sees the stop.
    // Only a clear No deletes the partial copy; any other answer keeps it.
    KeepStopped = Prompter.Show("Keep the partial image to resume later?", "Confirmation",
                                EIcon::Question, EButtons::YesNo) != EAnswer::No;
    UserStopped = true;
    Prompter.Show("Disk image creation process is aborted.", "Information", EIcon::Information,
                  EButtons::Ok);
  });
}

}  // namespace ornavel
