// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive of a compressed save: a standard ZIP file written as a stream on libarchive's ZIP
// writer (deflate through zlib). Each file is read in full during AddFile, so the caller may
// delete it right after. Zip64 records are written only where an entry or the archive passes the
// classic 4 GiB and 65,535-entry limits.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/OutputFiles.h"

struct archive;

namespace ornavel {

class CZipArchive {
 public:
  // Files shorter than this are stored; the rest are deflated, even when that gains nothing.
  static constexpr uint64_t kStoredBelowBytes = 5;
  static constexpr size_t kBufferBytes = 65'536;

  CZipArchive() = default;
  CZipArchive(const CZipArchive&) = delete;
  CZipArchive& operator=(const CZipArchive&) = delete;
  ~CZipArchive();

  // Starts a new, empty archive to be named name in folder; a name that is taken is refused, or
  // with EReplace::NextFree moves the archive to the next free name (Name() tells it after
  // Close). The archive has its name only once Close has written it whole, so a save that dies
  // leaves none. Fails while an archive is open. On failure ErrorText() says why.
  bool Create(const COutputFolder& folder, const std::string& name,
              EReplace replace = EReplace::Never);
  const std::string& Name() const { return Output.Name(); }
  // The same at path.
  bool Create(const std::filesystem::path& path);
  // Appends the whole file as one entry with the file's modification time. The entry name's
  // parts are joined with "/"; see ZipEntryName.
  bool AddFile(const std::filesystem::path& source, const std::string& entryName);
  // The same for an open file, read from its start.
  bool AddFile(int fd, const std::string& entryName);
  // Writes the central directory and the end records, and names the file. Nothing happens when
  // no archive is open.
  bool Close();
  // Abandons the archive (after a failed Create or a write error): nothing of it is left.
  void CloseAfterError();
  // The same, for an archive that could not be finished (no central directory), which would be
  // unreadable and must not pass for a save.
  void Remove() { CloseAfterError(); }
  // The folder the archive is made in, where its entries may be staged.
  const COutputFolder& Folder() const { return Destination; }

  bool IsOpen() const { return Writer != nullptr; }
  // An entry of this name was added to the open archive.
  bool HasEntry(const std::string& entryName) const { return Entries.contains(entryName); }
  // The reason of the last failure: the system's message for a system error, else the writer's.
  const std::string& ErrorText() const { return Error; }

 private:
  bool AddOpenFile(int fd, const std::string& entryName);
  bool Fail();  // records the reason of a failure; always false
  // The writer's output. A failed write is recorded, not reported to the writer, so it always
  // finishes its entry (and frees its compressor); later output is dropped.
  static ssize_t WriteOutput(struct archive*, void* self, const void* data, size_t length);

  struct archive* Writer = nullptr;
  COutputFolder Destination;
  COutputFile Output;
  int WriteErrno = 0;  // the first failed write to the archive file
  std::vector<uint8_t> Buffer;
  std::string Error;
  std::unordered_set<std::string> Entries;
};

// An entry name from the item's path below the save root: every part made safe as an output name
// is (no "/" inside a part, no "." or ".." part), with "\" made "_" as well (unzip tools on
// Windows take it for a folder separator), joined with "/".
std::string ZipEntryName(const std::vector<std::string>& parts);

}  // namespace ornavel
