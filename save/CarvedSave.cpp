// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/CarvedSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "save/ArchiveSave.h"
#include "save/SafeName.h"
#include "save/SaveState.h"
#include "save/ZipArchive.h"
#include "storage/BlockReader.h"
#include "storage/ByteRanges.h"
#include "storage/StorageMedia.h"
#include "tree/ItemPieces.h"

namespace ornavel {
namespace {

// Writes one checked item into the folder; path holds the folders below the save root.
// Returns false to end the save.
using FItemWriter = std::function<bool(const CNode& item, const COutputFolder& folder,
                                       const std::vector<std::string>& path)>;

// Walks the checked items of the carved tree in tree order, making a folder per type and per
// group under root (or none, for an archive, whose entries carry the path in their names).
bool WalkCheckedItems(const CNode* root, CRunGate& gate, const COutputFolder& rootFolder,
                      bool makeFolders, const FItemWriter& writeItem) {
  // A folder that cannot be made is reported with its first item; its items then fail alike.
  auto enter = [&](const COutputFolder& parent, const std::string& name) {
    COutputFolder folder;
    if (makeFolders)
      folder.MakeNew(parent, MakeSafeName(name));
    else
      folder.Duplicate(parent);
    return folder;
  };
  for (CNode* type = root ? root->FirstChild : nullptr; type && gate.Check(); type = type->Next) {
    if (!type->Checked) continue;
    const COutputFolder typeFolder = enter(rootFolder, type->Name);
    bool going = true;
    if (type->Size <= 500) {
      // A stop is honoured only between type folders here; pause still holds the worker.
      for (CNode* item = type->FirstChild; item && going; item = item->Next) {
        gate.Check();
        if (item->Checked && !item->IsFolder()) going = writeItem(*item, typeFolder, {type->Name});
      }
    } else {
      for (CNode* group = type->FirstChild; group && going && gate.Check(); group = group->Next) {
        if (!group->Checked) continue;
        const COutputFolder groupFolder = enter(typeFolder, group->Name);
        for (CNode* item = group->FirstChild; item && going && gate.Check(); item = item->Next)
          if (item->Checked && !item->IsFolder())
            going = writeItem(*item, groupFolder, {type->Name, group->Name});
      }
    }
    if (!going) return false;
  }
  return true;
}

// Counts one more saved item and reports it to the page.
void ReportItem(const CNode& item, uint64_t& count, const SSaveContext& context) {
  context.State.BytesSaved += item.Size;
  ++count;
  if (!context.Page) return;
  context.Page->Send(SSaveProgress{context.State.BytesSaved});
  context.Page->Send(SSaveCount{count});
}

// The item's path below the save root, as the notes name it.
std::string ItemPath(const CNode& item, const std::vector<std::string>& path) {
  std::string name;
  for (const std::string& part : path)
    name += part + "/";
  return name + item.Name;
}

// Fills the rest of a read's buffer with zeros and tells how many of the item's bytes in it
// (those from skip on, length of them) the source did not give.
uint64_t MissingBytes(uint8_t* buffer, size_t got, uint64_t readBytes, uint64_t skip,
                      uint64_t length) {
  if (got >= readBytes) return 0;
  std::memset(buffer + got, 0, readBytes - got);
  const uint64_t end = skip + length;
  return got >= end ? 0 : end - std::max<uint64_t>(got, skip);
}

// The record a save that keeps them fills for an item; none otherwise.
SSavedFile* Recording(const SSaveContext& context, SSavedFile& record) {
  return context.State.RecordFiles ? &record : nullptr;
}

void KeepRecord(const SSaveContext& context, SSavedFile& record, std::string name) {
  if (!context.State.RecordFiles) return;
  record.Name = std::move(name);
  context.State.Outcome.Files.push_back(std::move(record));
}

void SetTakenTime(int fd, int64_t cameraSeconds) {
  if (cameraSeconds <= 0) return;
  const time_t clock = static_cast<time_t>(cameraSeconds);
  std::tm fields{};
  if (!gmtime_r(&clock, &fields)) return;
  fields.tm_isdst = -1;
  const time_t local = mktime(&fields);
  if (local == -1) return;
  const timespec times[2] = {{local, 0}, {local, 0}};
  futimens(fd, times);
}

}  // namespace

ECarvedWrite WriteCarvedItem(const CNode& item, const CStorageMedia& source,
                             const COutputFolder& folder, const SSaveContext& context,
                             std::string& problem, COutputFile* staged, SSavedFile* record) {
  IPrompter& prompter = context.Prompter;
  const uint32_t ss = source.BytesPerSector;
  const uint64_t chunk = std::min<uint64_t>(item.Size, kChunkBytes);
  // A chunk that starts inside a sector needs one sector more than the chunk. Zeroed, so no
  // earlier chunk or earlier item can ever show through.
  std::unique_ptr<uint8_t[]> buffer(ss ? new (std::nothrow) uint8_t[chunk + 2 * ss]() : nullptr);
  if (!buffer) {
    prompter.Show("Memory Exception", "", EIcon::None, EButtons::Ok);
    problem = "no memory for its copy buffer";
    return ECarvedWrite::Skipped;
  }
  const std::optional<std::vector<SItemStretch>> stretches = ItemStretches(item, ss);
  if (!stretches) {
    problem = "it lies beyond any drive's end";
    return ECarvedWrite::Skipped;
  }
  COutputFile named;
  COutputFile& out = staged ? *staged : named;
  if (const int err =
          staged ? out.CreateUnnamed(folder) : out.Create(folder, MakeSafeName(item.Name))) {
    problem = err == EEXIST ? "a file of its name is there already" : std::strerror(err);
    if (IsDestinationFull(err)) {
      ShowSaveError(context, err);
      return ECarvedWrite::DestinationFull;
    }
    prompter.Show("Memory Exception", "", EIcon::None, EButtons::Ok);
    return ECarvedWrite::Skipped;
  }
  ECarvedWrite result = ECarvedWrite::Written;
  uint64_t missing = 0;       // bytes the source did not give, written as zeros
  uint64_t pastEnd = 0;       // those of them a read cut short did not reach
  CByteRanges unread;         // those of them in sectors that could not be read
  CByteRanges zeros;          // every stretch of them, for the record
  bool lost = false;          // the source could no longer be read: the file ends there
  uint64_t held = item.Size;  // the bytes the file holds
  std::vector<uint32_t> badSectors;
  // Copied inside the kernel while the source allows it, unless the bytes are to be hashed.
  bool direct = !record;
  CSha256 hash;
  // Copies length bytes from position on the source, the item's bytes from fileAt on; false when
  // the copy ends there (result, lost and held say how).
  auto copyChunk = [&](uint64_t position, uint64_t fileAt, uint64_t length) {
    const bool lastChunk = fileAt + length == item.Size && length < kChunkBytes;
    // The item's byte that lies at a source byte of this chunk.
    const uint64_t chunkStart = position;
    auto itemByte = [&](uint64_t at) { return fileAt + (at - chunkStart); };
    if (direct) {
      size_t done = 0;
      const int err = source.CopyBytesTo(out.Fd(), position, length, done);
      if (err == 0 && done == length) return true;
      direct = err == 0;  // after a failure, or where the source cannot, bytes are read
      if (IsDestinationFull(err)) {
        ShowSaveError(context, err);
        problem = std::strerror(err);
        result = ECarvedWrite::DestinationFull;
        return false;
      }
      // The rest of the chunk is read: the image ends there, or a read failed, and reading tells
      // which bytes are missing.
      position += done;
      length -= done;
    }
    const uint64_t skip = position % ss;
    const uint64_t readBytes = (skip + length + ss - 1) / ss * ss;
    size_t got = 0;
    if (source.ReadSectors(buffer.get(), static_cast<uint32_t>(readBytes), position / ss, &got)) {
      // A read cut short (the source ends, or was replaced by a smaller one) is not the item.
      const uint64_t notReached = MissingBytes(buffer.get(), got, readBytes, skip, length);
      missing += notReached;
      pastEnd += notReached;
      if (notReached > 0) zeros.Add(itemByte(position) + length - notReached, notReached);
    } else {
      // Sector by sector past the page cache: only the sectors that still fail are zeros, and
      // every byte after them stays where it belongs.
      prompter.Show("error in reading file2 ", "", EIcon::None, EButtons::Ok);
      badSectors.clear();
      if (!ReadSectorBySector(source, buffer.get(), position / ss,
                              static_cast<uint32_t>(readBytes / ss), &badSectors, &context.Gate)) {
        if (context.Gate.KeepRunning) {
          lost = true;
          held = itemByte(position);
        } else {
          problem = "the save was stopped after " + std::to_string(itemByte(position)) + " of " +
                    std::to_string(item.Size) + " bytes";
          result = ECarvedWrite::Stopped;
        }
        return false;
      }
      for (const uint32_t at : badSectors) {
        // The sector's bytes that are the item's, counted from the item's first byte.
        const uint64_t from = std::max<uint64_t>(uint64_t{at} * ss, skip);
        const uint64_t to = std::min<uint64_t>(uint64_t{at + 1} * ss, skip + length);
        unread.Add(itemByte(position) + from - skip, to - from);
        zeros.Add(itemByte(position) + from - skip, to - from);
        missing += to - from;
      }
    }
    if (record) hash.Update(buffer.get() + skip, length);
    if (const int err = out.Write(buffer.get() + skip, length)) {
      if (IsDestinationFull(err)) {
        // Every further write would fail as well: end here, keeping what was written.
        ShowSaveError(context, err);
        problem = std::strerror(err);
        result = ECarvedWrite::DestinationFull;
        return false;
      }
      prompter.Show(lastChunk ? "error in Writing file2 " : "error in Writing file1 ", "",
                    EIcon::None, EButtons::Ok);
      missing += length;
    }
    return true;
  };
  // The pieces one after another, in chunks that never pass a piece's end.
  uint64_t copied = 0;
  bool going = true;
  for (const SItemStretch& stretch : *stretches) {
    for (uint64_t done = 0; going && done < stretch.Bytes;) {
      // Pause holds the copy between chunks; a stop leaves the file with what was written.
      if (copied > 0 && !context.Gate.Check()) {
        problem = "the save was stopped after " + std::to_string(copied) + " of " +
                  std::to_string(item.Size) + " bytes";
        result = ECarvedWrite::Stopped;
        going = false;
        break;
      }
      const uint64_t length = std::min<uint64_t>(stretch.Bytes - done, kChunkBytes);
      going = copyChunk(stretch.SourceByte + done, copied, length);
      done += length;
      copied += length;
    }
    if (!going) break;
  }
  if (result == ECarvedWrite::Stopped || result == ECarvedWrite::DestinationFull) {
    // A part of the item must not pass for it under its name.
    out.Discard();
    return result;
  }
  if (result == ECarvedWrite::Written && item.Size > 0 && missing >= held) {
    // Nothing of the item came: a file of zeros, or an empty one, would only pass for it.
    out.Discard();
    problem = pastEnd == item.Size ? "none of its bytes could be read (the source ends before it)"
                                   : "none of its bytes could be read";
    return ECarvedWrite::Skipped;
  }
  if (result == ECarvedWrite::Written && (missing > 0 || lost)) {
    if (lost)
      problem = "the source could no longer be read after " + std::to_string(held) + " of its " +
                std::to_string(item.Size) + " bytes; the file ends there";
    if (missing > 0)
      problem += (lost ? "; " : "") + std::to_string(missing) + " of its " +
                 std::to_string(item.Size) +
                 " bytes could not be copied and are zeros in the file" +
                 (unread.Empty() ? "" : " (" + unread.Describe() + " could not be read)");
    result = ECarvedWrite::Incomplete;
  }
  // The file is dated when the photo was taken; the camera's clock knows no zone, so it is read
  // as local time, as a camera set to the local clock means it.
  if (context.TakenAt) SetTakenTime(out.Fd(), context.TakenAt(source, item));
  if (record) {
    record->ItemSize = item.Size;
    record->FileSize = held;
    record->Whole = result == ECarvedWrite::Written;
    // One run per piece, as far as the file holds the item.
    std::vector<SByteRun> written;
    uint64_t left = held;
    for (const SItemStretch& stretch : *stretches) {
      const uint64_t onSource = source.VolumeFirst() + stretch.SourceByte;
      AddWritten(written, std::min(left, stretch.Bytes), &onSource);
      left -= std::min(left, stretch.Bytes);
    }
    record->Runs = FileRuns(written, zeros);
    record->Sha256 = hash.HexDigest();
  }
  if (!staged) {
    if (const int err = out.Commit()) {
      problem =
          err == EEXIST ? "a file of its name appeared while it was written" : std::strerror(err);
      if (IsDestinationFull(err)) {
        ShowSaveError(context, err);
        return ECarvedWrite::DestinationFull;
      }
      return ECarvedWrite::Skipped;
    }
  }
  return result;
}

bool SaveCarvedItems(const CNode* root, const CStorageMedia& source, const SSaveContext& context,
                     const COutputFolder& target) {
  context.State.BytesSaved = 0;
  uint64_t count = 0;
  return WalkCheckedItems(
      root, context.Gate, target, true,
      [&](const CNode& item, const COutputFolder& folder, const std::vector<std::string>& path) {
        std::string problem;
        SSavedFile record;
        const ECarvedWrite result = WriteCarvedItem(item, source, folder, context, problem, nullptr,
                                                    Recording(context, record));
        if (result == ECarvedWrite::Written || result == ECarvedWrite::Incomplete)
          KeepRecord(context, record, ItemPath(item, path));
        switch (result) {
          case ECarvedWrite::Written:
            ++context.State.Outcome.Written;
            break;
          case ECarvedWrite::Skipped:
            NoteNotSaved(context, ItemPath(item, path), problem);
            return true;
          case ECarvedWrite::Stopped:
          case ECarvedWrite::DestinationFull:
            NoteNotSaved(context, ItemPath(item, path), problem + "; nothing of it was kept");
            return false;
          case ECarvedWrite::Incomplete:
            NoteIncomplete(context, ItemPath(item, path), problem);
            break;
        }
        ReportItem(item, count, context);
        return result != ECarvedWrite::DestinationFull && result != ECarvedWrite::Stopped;
      });
}

bool SaveCarvedItemsToArchive(const CNode* root, const CStorageMedia& source,
                              const SSaveContext& context, const COutputFolder& destination,
                              std::string& archiveName) {
  IPrompter& prompter = context.Prompter;
  context.State.BytesSaved = 0;
  uint64_t count = 0;
  CZipArchive archive;
  if (!archive.Create(destination, archiveName, EReplace::NextFree)) {
    ShowArchiveError(prompter, archive.ErrorText());
    archive.CloseAfterError();
    return false;
  }
  bool reported = false;  // an error box has told the user why the save ends
  bool completed = false;
  // Each item is staged in a file without a name beside the archive, added, and dropped.
  completed = WalkCheckedItems(
      root, context.Gate, archive.Folder(), false,
      [&](const CNode& item, const COutputFolder& folder, const std::vector<std::string>& path) {
        const std::string itemPath = ItemPath(item, path);
        std::string problem;
        COutputFile staged;
        SSavedFile record;
        const ECarvedWrite result = WriteCarvedItem(item, source, folder, context, problem, &staged,
                                                    Recording(context, record));
        if (result == ECarvedWrite::Skipped || result == ECarvedWrite::Stopped ||
            result == ECarvedWrite::DestinationFull) {
          if (result != ECarvedWrite::Skipped) problem = "not added to the archive: " + problem;
          NoteNotSaved(context, itemPath, problem);
          if (result == ECarvedWrite::DestinationFull) reported = true;
          return result == ECarvedWrite::Skipped;
        }
        std::vector<std::string> entry = path;
        entry.push_back(item.Name);
        if (!archive.AddFile(staged.Fd(), ZipEntryName(entry))) {
          NoteNotSaved(context, itemPath, archive.ErrorText());
          ShowArchiveError(prompter, archive.ErrorText());
          reported = true;
          return false;
        }
        KeepRecord(context, record, ZipEntryName(entry));
        if (result == ECarvedWrite::Incomplete)
          NoteIncomplete(context, itemPath, problem);
        else
          ++context.State.Outcome.Written;
        ReportItem(item, count, context);
        return true;
      });
  const bool finished = FinishArchive(archive, context, reported);
  archiveName = archive.Name();
  return finished && completed;
}

}  // namespace ornavel
