#include "save/CarvedSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "app/Messages.h"
#include "app/RunGate.h"
#include "save/SafeName.h"
#include "save/SaveState.h"
#include "storage/StorageMedia.h"

namespace ornavel {
namespace {

// An open folder handle; items are created relative to it, never through the current directory.
class CFolder {
 public:
  CFolder(int parentFd, const std::string& name) {
    const std::string safe = MakeSafeName(name);
    mkdirat(parentFd, safe.c_str(), 0755);  // an existing folder is fine
    Fd = openat(parentFd, safe.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  explicit CFolder(const std::filesystem::path& path)
      : Fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  CFolder(const CFolder&) = delete;
  CFolder& operator=(const CFolder&) = delete;
  ~CFolder() {
    if (Fd >= 0) close(Fd);
  }
  int Fd;
};

bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void SaveItem(const CNode& item, int folderFd, uint64_t& count, IMessageSink& page,
              IPrompter& prompter) {
  SSaveState& state = SaveState();
  state.BytesSaved += item.Size;
  page.Send(MSG_SAVE_BYTES, static_cast<uint32_t>(state.BytesSaved), 0);
  page.Send(MSG_SAVE_COUNT, ++count, 0);
  WriteCarvedItem(item, folderFd, prompter);
}

}  // namespace

void WriteCarvedItem(const CNode& item, int folderFd, IPrompter& prompter) {
  const uint32_t ss = CurrentSource ? CurrentSource->BytesPerSector : 0;
  const uint64_t chunk = std::min<uint64_t>(item.Size, kChunkBytes);
  // A chunk that starts inside a sector needs one sector more than the chunk.
  std::unique_ptr<uint8_t[]> buffer(ss ? new (std::nothrow) uint8_t[chunk + 2 * ss] : nullptr);
  if (!buffer) {
    prompter.Show("Memory Exception", "", EIcon::None, EButtons::Ok);
    return;
  }
  const std::string name = MakeSafeName(item.Name);
  int out = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    prompter.Show("Memory Exception", "", EIcon::None, EButtons::Ok);
    return;
  }
  const uint64_t first = item.Start * ss + static_cast<uint64_t>(std::max(item.Offset, 0));
  for (uint64_t copied = 0; copied < item.Size;) {
    const uint64_t length = std::min<uint64_t>(item.Size - copied, kChunkBytes);
    const bool lastChunk = copied + length == item.Size && length < kChunkBytes;
    const uint64_t position = first + copied;
    const uint64_t skip = position % ss;
    const uint64_t readBytes = (skip + length + ss - 1) / ss * ss;
    if (!CurrentSource->ReadSectors(buffer.get(), static_cast<uint32_t>(readBytes),
                                    position / ss)) {
      prompter.Show("error in reading file2 ", "", EIcon::None, EButtons::Ok);
      if (lastChunk) break;
      // Keep the unreadable chunk's place so the bytes after it stay where they belong.
      std::memset(buffer.get() + skip, 0, length);
    }
    if (!WriteAll(out, buffer.get() + skip, length))
      prompter.Show(lastChunk ? "error in Writing file2 " : "error in Writing file1 ", "",
                    EIcon::None, EButtons::Ok);
    copied += length;
  }
  close(out);
}

void SaveCarvedItems(IMessageSink& page, IPrompter& prompter, const std::filesystem::path& target) {
  SaveState().BytesSaved = 0;
  uint64_t count = 0;
  CRunGate& gate = RunGate();
  CFolder targetFolder(target);
  for (CNode* type = FoundRoot ? FoundRoot->FirstChild : nullptr; type && gate.Check();
       type = type->Next) {
    if (!type->Checked) continue;
    CFolder typeFolder(targetFolder.Fd, type->Name);
    if (type->Size <= 500) {
      // A stop is honoured only between type folders here; pause still holds the worker.
      for (CNode* item = type->FirstChild; item; item = item->Next) {
        gate.Check();
        if (item->Checked && !item->IsFolder())
          SaveItem(*item, typeFolder.Fd, count, page, prompter);
      }
      continue;
    }
    for (CNode* group = type->FirstChild; group && gate.Check(); group = group->Next) {
      if (!group->Checked) continue;
      CFolder groupFolder(typeFolder.Fd, group->Name);
      for (CNode* item = group->FirstChild; item && gate.Check(); item = item->Next)
        if (item->Checked && !item->IsFolder())
          SaveItem(*item, groupFolder.Fd, count, page, prompter);
    }
  }
}

}  // namespace ornavel
