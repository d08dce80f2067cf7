// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/FileSystemTable.h"

#include <fcntl.h>
#include <unistd.h>
#include "platform/FileSystemProbe.h"

#include <algorithm>
#include <cctype>

#include "fs/Exfat.h"
#include "fs/FatVolume.h"
#include "fs/NTFS.h"
#include "platform/BlockDevice.h"
#include "platform/DriveEnumeration.h"
#include "platform/SystemError.h"

namespace ornavel {
namespace {

// Lengths must match as well as letters, because std::equal gets both ends of both ranges: "FAT1"
// does not equal "FAT12".
bool SameIgnoringCase(const std::string& a, const char* b) {
  return std::equal(a.begin(), a.end(), b, b + std::char_traits<char>::length(b),
                    [](char x, char y) {
                      // toupper is undefined for negative values, which a plain char above 127 can
                      // be, hence the casts.
                      return std::toupper(static_cast<unsigned char>(x)) ==
                             std::toupper(static_cast<unsigned char>(y));
                    });
}

// What libblkid calls the file system on fd, as the drive page names it; empty when nothing.
std::string ProbedName(int fd, uint64_t firstByte, uint64_t bytes) {
  const SFileSystemId id = ProbeFileSystemAt(fd, firstByte, bytes);
  // The second lookup turns the probed name into the table's spelling where a row has it; any
  // other name comes back unchanged.
  return id.Type.empty() ? std::string()
                         : ShownFileSystemName(FileSystemNameFor(id.Type, id.Version));
}

// Joins the row names with commas and puts last before the final one: rows A, B and C with " or "
// give "A, B or C", two rows give "A or B", one row just its name.
std::string NamesText(const std::vector<const SFileSystem*>& rows, const char* last) {
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += i + 1 == rows.size() ? last : ", ";
    text += rows[i]->Name;
  }
  return text;
}

// The error is passed in because the formatting here could change the system's last error; callers
// fetch it right after the call that failed.
SOpenResult OpenFailed(uint32_t error) {
  SOpenResult result;
  result.Open = SOpenResult::EOpen::OpenFailed;
  result.Error = error;
  std::string text;
  FormatSystemError(text, error);
  result.Reason = "cannot be opened: " + text;
  return result;
}

// Opens the reader of row over a copy of the volume's descriptor and reads its boot sector (the
// backup when the first does not do); null when neither opens.
std::unique_ptr<CLogicalDisk> ReaderFor(const SFileSystem& row, const CStorageMedia& volume) {
  std::unique_ptr<CLogicalDisk> reader = row.MakeReader();
  // A partition of a disk is read as its own volume, as volume reads it.
  const int fd = fcntl(volume.Handle, F_DUPFD_CLOEXEC, 0);
  // A volume length of 0 stands for the whole device, so the reader is adopted without bounds;
  // otherwise it gets the partition's first byte and length.
  const int adopted =
      volume.VolumeLength() == 0
          ? reader->AdoptVolume(fd, volume.Name)
          : reader->AdoptVolume(fd, volume.Name, volume.VolumeFirst(), volume.VolumeLength());
  // The boot sector is read only once adoption has returned 1. On either failure the reader is
  // destroyed here and the caller sees just null.
  if (adopted != 1 || reader->ReadBootSector() != 1) return nullptr;
  return reader;
}

// The result keeps a pointer to row, not a copy, so row must outlive it; the table's rows are
// globals.
SOpenResult Opened(const SFileSystem& row, std::unique_ptr<CLogicalDisk> reader, bool backup) {
  SOpenResult result;
  result.Open = SOpenResult::EOpen::Opened;
  result.FileSystems = {&row};
  result.FromBackup = backup;
  result.Reader = std::move(reader);
  if (backup)
    result.Reason = std::string("is read from its backup boot sector (") + row.Backup +
                    "): the first does not pass the " + row.Name + " checks";
  return result;
}

SOpenResult Ambiguous(std::vector<const SFileSystem*> rows) {
  SOpenResult result;
  result.Open = SOpenResult::EOpen::Ambiguous;
  // The text is built before rows is moved into the result; the other way round it would list no
  // names.
  result.Reason = "has a boot sector that both " + NamesText(rows, " and ") +
                  " accept, so it is read as neither";
  result.FileSystems = std::move(rows);
  return result;
}

// The backups of rows, as a message lists them: "sector 6, sector 12".
std::string BackupsText(const std::vector<const SFileSystem*>& rows) {
  // Rows without a backup add nothing, so a mix of rows lists just the backups that exist, and the
  // first wording is left for when none of them has one.
  std::string backups;
  for (const SFileSystem* row : rows)
    if (row->Backup) backups += std::string(backups.empty() ? "" : ", ") + row->Backup;
  return backups.empty() ? std::string(", and there is no backup boot sector")
                         : ", nor does the backup boot sector (" + backups + "), which was tried";
}

SOpenResult DamagedResult(std::vector<const SFileSystem*> rows) {
  SOpenResult result;
  result.Open = SOpenResult::EOpen::Damaged;
  result.Reason = "holds a damaged " + NamesText(rows, " or ") +
                  " file system: its boot sector does not pass the checks" + BackupsText(rows);
  result.FileSystems = std::move(rows);
  return result;
}

// libblkid finds row's file system where its boot check finds none: sound marks, but fields its
// reader does not take (a FAT16 volume of fewer than 65,536 sectors).
SOpenResult UnreadableResult(const SFileSystem& row) {
  // Shares the Damaged outcome with DamagedResult; only the reason tells the two apart.
  SOpenResult result;
  result.Open = SOpenResult::EOpen::Damaged;
  result.Reason = std::string("holds a ") + row.Name + " file system whose boot sector the " +
                  row.Name + " reader does not take" + BackupsText({&row});
  result.FileSystems = {&row};
  return result;
}

}  // namespace

const std::vector<const SFileSystem*>& FileSystemTable() {
  // Built on the first call. It holds only addresses, so it does not depend on the rows in other
  // source files having been initialised first. The order sets how messages list the names and the
  // order in which checks run.
  static const std::vector<const SFileSystem*> table = {
      &kFat12FileSystem, &kFat16FileSystem, &kFat32FileSystem, &kExfatFileSystem, &kNtfsFileSystem,
  };
  return table;
}

std::string SupportedFileSystemsText() {
  return NamesText(FileSystemTable(), " or ");
}

const SFileSystem* FindFileSystem(const std::string& name) {
  for (const SFileSystem* row : FileSystemTable())
    if (SameIgnoringCase(name, row->Name)) return row;
  return nullptr;
}

std::string ShownFileSystemName(const std::string& probed) {
  const SFileSystem* row = FindFileSystem(probed);
  return row ? row->Name : probed;
}

// Works in stages, each reached only when the one before settles nothing: the boot checks on
// sector 0, the readers' own attempts from a backup, the damage marks, and last the probe, which
// only shapes the message.
SOpenResult OpenVolumeReader(const std::vector<const SFileSystem*>& table,
                             const CStorageMedia& volume) {
  SOpenResult result;
  // At least kBootSectorBytes long and zero-filled, so the view made below stays inside the buffer
  // even when the sector size is smaller or 0.
  std::vector<uint8_t> sector(std::max<size_t>(volume.BytesPerSector, kBootSectorBytes));
  const bool read =
      volume.BytesPerSector != 0 && volume.ReadSectors(sector.data(), volume.BytesPerSector, 0);
  std::string readFailure;
  if (!read) {
    // Taken before any other call can overwrite it. The text is kept for later, since a backup may
    // still open the volume.
    result.Error = GetLastSystemError();
    std::string text;
    FormatSystemError(text, result.Error);
    readFailure = "the read of sector 0, its boot sector, failed (" + text + ")";
  }
  const CByteReader boot(sector.data(), kBootSectorBytes);
  std::vector<const SFileSystem*> accepted;
  std::vector<const SFileSystem*> damaged;
  for (const SFileSystem* row : table) {
    const EBootCheck check = read ? row->CheckBoot(boot) : EBootCheck::No;
    // The loop goes on after a match, so that two accepting rows are reported as ambiguous instead
    // of the first one winning.
    if (check == EBootCheck::Yes) accepted.push_back(row);
    if (check == EBootCheck::Damaged) damaged.push_back(row);
  }
  if (accepted.size() > 1) return Ambiguous(accepted);
  if (accepted.size() == 1) {
    const SFileSystem& row = *accepted.front();
    if (auto reader = ReaderFor(row, volume)) return Opened(row, std::move(reader), false);
    // Hides the list of the same name. A row that accepted the sector but whose reader fails ends
    // the search here; no other row's backup is tried.
    SOpenResult damaged;
    damaged.Open = SOpenResult::EOpen::Damaged;
    damaged.Reason =
        std::string("holds a damaged ") + row.Name +
        " file system: its boot sector passes the checks but its layout cannot be read";
    damaged.FileSystems = {&row};
    return damaged;
  }
  // No check accepts the first sector, or it cannot be read: a file system that keeps a backup
  // may still be read from it, and one whose marks the sector bears is damaged rather than absent.
  std::vector<const SFileSystem*> fromBackup;
  std::unique_ptr<CLogicalDisk> reader;
  for (const SFileSystem* row : table) {
    const bool marked = std::find(damaged.begin(), damaged.end(), row) != damaged.end();
    // After a failed read no row is marked, so only rows with a backup are tried.
    if (!row->Backup && !marked) continue;
    if (auto opened = ReaderFor(*row, volume)) {
      fromBackup.push_back(row);
      // Holds the last reader that opened. It is used only when fromBackup has one entry, so it
      // belongs to that row.
      reader = std::move(opened);
    }
  }
  if (fromBackup.size() > 1) return Ambiguous(fromBackup);
  if (fromBackup.size() == 1) {
    SOpenResult opened = Opened(*fromBackup.front(), std::move(reader), true);
    // Opened words its reason as a failed check, which is untrue when the sector could not be read
    // at all, so the reason is replaced.
    if (!read)
      opened.Reason = std::string("is read from its backup boot sector (") +
                      fromBackup.front()->Backup + "): " + readFailure;
    return opened;
  }
  // Comes before the probe, so an unreadable first sector is never reported as holding no file
  // system.
  if (!read) {
    result.Open = SOpenResult::EOpen::ReadFailed;
    result.Reason = "cannot be read: " + readFailure;
    return result;
  }
  if (!damaged.empty()) return DamagedResult(damaged);
  // The probe may know the volume where no check accepts it.
  const std::string probed = ProbedName(volume.Handle, volume.VolumeFirst(), volume.VolumeLength());
  if (const SFileSystem* row = FindFileSystem(probed);
      row && std::find(table.begin(), table.end(), row) != table.end())
    return UnreadableResult(*row);
  // Open keeps its initial value here; only the reason is filled in.
  result.Reason = "holds no " + NamesText(table, " or ") + " file system (" +
                  (probed.empty() ? std::string("none recognised") : "found " + probed) + ")";
  return result;
}

SOpenResult OpenVolumeReader(int fd, const std::string& path, uint64_t firstByte, uint64_t bytes) {
  CVolume volume;
  if (!volume.Adopt(fcntl(fd, F_DUPFD_CLOEXEC, 0), path)) return OpenFailed(GetLastSystemError());
  // With bytes 0 the whole device is read and firstByte is ignored.
  if (bytes != 0) volume.SetVolume(firstByte, bytes);
  return OpenVolumeReader(FileSystemTable(), volume);
}

SOpenResult OpenVolumeReader(const std::string& path) {
  const int fd = OpenReadOnly(path);
  if (fd < 0) return OpenFailed(GetLastSystemError());
  SOpenResult result = OpenVolumeReader(fd, path);
  // The reader in result works on its own duplicate of the descriptor, so closing this one leaves
  // it usable.
  close(fd);
  return result;
}

std::string VolumeFileSystemName(const std::string& path) {
  const SOpenResult result = OpenVolumeReader(path);
  // Empty for every outcome but an opened volume, so damaged, ambiguous and unopenable volumes
  // look alike here.
  return result.Opened() ? result.FileSystems.front()->Name : std::string();
}

std::string VolumeFileSystemName(int fd, const std::string& path) {
  return VolumeFileSystemName(fd, path, 0, 0);
}

std::string VolumeFileSystemName(int fd, const std::string& path, uint64_t firstByte,
                                 uint64_t bytes) {
  const SOpenResult result = OpenVolumeReader(fd, path, firstByte, bytes);
  return result.Opened() ? result.FileSystems.front()->Name : std::string();
}

// The name must match a row exactly, case included, unlike in FindFileSystem. The reader returned
// has no volume yet; null when no row has the name.
std::unique_ptr<CLogicalDisk> MakeReader(const std::string& fileSystemName) {
  for (const SFileSystem* row : FileSystemTable())
    if (fileSystemName == row->Name) return row->MakeReader();
  return nullptr;
}

}  // namespace ornavel
