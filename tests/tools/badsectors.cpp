// SPDX-License-Identifier: GPL-3.0-or-later
// A FUSE file system of one read-only file, "disk", holding an image's bytes, whose reads fail with
// EIO wherever they touch one of the listed 512-byte sectors: a card with bad sectors, for the
// tests. A loop device over that file is a block device with those bad sectors. A second file,
// "reads", says how many reads of "disk" the server has answered (and how many failed), so
// tests and benchmarks can count what a program asks of a failing card; --delay-us holds each
// read of "disk" that long, as a slow card does.
//
// Usage: badsectors [--delay-us N] IMAGE MOUNTPOINT SECTOR[+COUNT]...
// Returns once the file system is mounted (the server goes on in the background); `umount
// MOUNTPOINT` ends it.

#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kSectorBytes = 512;
constexpr const char* kFileName = "/disk";
constexpr const char* kCountFileName = "/reads";

struct SBadRun {
  uint64_t First;
  uint64_t Count;
};

int ImageFd = -1;
off_t ImageSize = 0;
std::vector<SBadRun> BadRuns;
std::atomic<uint64_t> Reads{0};
std::atomic<uint64_t> FailedReads{0};
uint64_t DelayMicroseconds = 0;

std::string CountText() {
  return std::to_string(Reads.load()) + " " + std::to_string(FailedReads.load()) + "\n";
}

bool TouchesBadSector(off_t offset, size_t size) {
  const uint64_t first = static_cast<uint64_t>(offset) / kSectorBytes;
  const uint64_t end = (static_cast<uint64_t>(offset) + size + kSectorBytes - 1) / kSectorBytes;
  for (const SBadRun& run : BadRuns)
    if (run.First < end && run.First + run.Count > first) return true;
  return false;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  if (std::strcmp(path, kCountFileName) == 0) {
    st->st_size = 64;  // read with direct_io: the text is as long as it is
    return 0;
  }
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  st->st_size = ImageSize;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, kFileName + 1, nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, kCountFileName + 1, nullptr, 0, fuse_fill_dir_flags{});
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, kFileName) != 0 && std::strcmp(path, kCountFileName) != 0) return -ENOENT;
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  // Every read reaches the server with its own offset and size, none is served from or widened
  // to the page cache: a bad sector fails the reads that touch it and no others.
  file->direct_io = 1;
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, kCountFileName) == 0) {
    const std::string text = CountText();
    if (offset >= static_cast<off_t>(text.size())) return 0;
    const size_t n = std::min(size, text.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, text.data() + offset, n);
    return static_cast<int>(n);
  }
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  if (offset >= ImageSize) return 0;
  ++Reads;
  if (DelayMicroseconds) std::this_thread::sleep_for(std::chrono::microseconds(DelayMicroseconds));
  if (TouchesBadSector(offset, size)) {
    ++FailedReads;
    return -EIO;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(ImageFd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

bool ParseRun(const char* text, SBadRun& run) {
  char* end = nullptr;
  errno = 0;
  run.First = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) return false;
  run.Count = 1;
  if (*end == '+') {
    const char* count = end + 1;
    run.Count = std::strtoull(count, &end, 10);
    if (errno != 0 || end == count || run.Count == 0) return false;
  }
  return *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--delay-us") == 0) {
    DelayMicroseconds = std::strtoull(argv[2], nullptr, 10);
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s [--delay-us N] IMAGE MOUNTPOINT SECTOR[+COUNT]...\n", argv[0]);
    return 2;
  }
  ImageFd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (ImageFd < 0 || fstat(ImageFd, &st) != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 1;
  }
  ImageSize = st.st_size;
  for (int i = 3; i < argc; ++i) {
    SBadRun run{};
    if (!ParseRun(argv[i], run)) {
      std::fprintf(stderr, "%s: not a sector or SECTOR+COUNT: %s\n", argv[0], argv[i]);
      return 2;
    }
    BadRuns.push_back(run);
  }
  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.read = Read;
  std::string self = argv[0];
  std::string mountPoint = argv[2];
  std::string options = "-oro,fsname=badsectors";
  char* fuseArgs[] = {self.data(), mountPoint.data(), options.data(), nullptr};
  // Without -f, fuse_main mounts and only then goes into the background, so the caller's wait for
  // this process is a wait for the mount.
  return fuse_main(3, fuseArgs, &operations, nullptr);
}
