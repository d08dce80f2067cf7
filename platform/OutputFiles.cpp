// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/OutputFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace ornavel {
namespace fs = std::filesystem;
namespace {

int Errno() {
  return errno ? errno : EIO;
}

// A name a folder entry may have: one path part, not "." or "..".
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A folder entry opened without following a link, checked to be a folder.
int OpenFolderAt(int parentFd, const char* name, int& fd) {
  fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return 0;
  const int err = Errno();
  // O_DIRECTORY answers first, with ENOTDIR, for a link too; a link is named as one.
  struct stat st {};
  if (err == ENOTDIR && fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return ELOOP;
  return err;
}

// A name of the hidden temporary in the final name's folder: ".name.XXXXXX.part".
std::string TemporaryName(const std::string& name) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string tag(8, '0');
  for (char& c : tag)
    c = kDigits[random() % (sizeof kDigits - 1)];
  // The final name may already be at the length limit; the temporary must still fit.
  std::string stem = name.size() > 200 ? name.substr(0, 200) : name;
  return "." + stem + "." + tag + ".part";
}

// "name (n).ext" for the nth try of a name.
std::string NumberedName(const std::string& name, int n) {
  if (n <= 1) return name;
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  return stem + " (" + std::to_string(n) + ")" + extension;
}

// The first numbered name no entry of the folder holds at this moment.
std::string FreeName(int folderFd, const std::string& name) {
  struct stat st {};
  for (int n = 1; n < 10'000; ++n) {
    const std::string candidate = NumberedName(name, n);
    if (fstatat(folderFd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return candidate;
  }
  return name;
}

// Renames old to new in the folder without ever replacing an entry at new: EEXIST when taken.
int RenameNoReplace(int folderFd, const std::string& from, const std::string& to) {
  if (renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return Errno();
  // A file system without RENAME_NOREPLACE: a hard link cannot replace either.
  if (linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) == 0) {
    unlinkat(folderFd, from.c_str(), 0);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // No hard links either (FAT): the check and the rename are apart, but such file systems keep
  // no links that could be planted, and the name is looked at just before.
  struct stat st {};
  if (fstatat(folderFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (renameat(folderFd, from.c_str(), folderFd, to.c_str()) != 0) return Errno();
  return 0;
}

// Takes away the bits that let others in, on an entry that is the user's own. Refuses one
// owned by someone else.
int MakePrivate(int fd, mode_t keep) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Errno();
  if (st.st_uid != geteuid()) return EPERM;
  if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & keep) != 0) return Errno();
  return 0;
}

}  // namespace

COutputFolder::COutputFolder(COutputFolder&& other) noexcept
    : Fd_(std::exchange(other.Fd_, -1)),
      Path_(std::move(other.Path_)),
      Made_(std::move(other.Made_)) {}

COutputFolder& COutputFolder::operator=(COutputFolder&& other) noexcept {
  if (this != &other) {
    Close();
    Fd_ = std::exchange(other.Fd_, -1);
    Path_ = std::move(other.Path_);
    Made_ = std::move(other.Made_);
  }
  return *this;
}

COutputFolder::~COutputFolder() {
  Close();
}

void COutputFolder::Close() {
  if (Fd_ >= 0) close(Fd_);
  Fd_ = -1;
}

int COutputFolder::Open(const fs::path& path) {
  Close();
  Path_ = path;
  if (path.empty()) return ENOENT;
  // The folders above the last part are the user's choice of place; only the last part, where
  // a link could have been planted in a shared folder, must be the folder itself.
  fs::path folder = path;
  while (folder.has_relative_path() && folder.filename().empty())
    folder = folder.parent_path();  // "dir/" names dir
  const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return Errno();
  const std::string last = folder.filename().string();
  const int err = OpenFolderAt(parentFd, folder.has_relative_path() ? last.c_str() : ".", Fd_);
  close(parentFd);
  return err;
}

int COutputFolder::OpenOrMake(const fs::path& path, mode_t mode) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return ec.value();
  fs::path made;
  for (const fs::path& part : absolute) {
    made /= part;
    if (mkdir(made.c_str(), mode) != 0 && errno != EEXIST) return Errno();
  }
  return Open(path);
}

int COutputFolder::MakeNew(const COutputFolder& parent, const std::string& name, mode_t mode) {
  Close();
  Path_ = parent.Path() / name;
  if (!IsEntryName(name)) return EINVAL;
  if (mkdirat(parent.Fd(), name.c_str(), mode) != 0) return Errno();
  Made_ = name;
  return OpenFolderAt(parent.Fd(), name.c_str(), Fd_);
}

int COutputFolder::MakeFresh(const COutputFolder& parent, const std::string& base, mode_t mode) {
  for (int n = 1; n < 10'000; ++n) {
    const std::string name = n == 1 ? base : base + " (" + std::to_string(n) + ")";
    const int err = MakeNew(parent, name, mode);
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

int COutputFolder::OpenMade(const COutputFolder& parent, const std::string& name) {
  Close();
  Path_ = parent.Path() / name;
  if (!IsEntryName(name)) return EINVAL;
  return OpenFolderAt(parent.Fd(), name.c_str(), Fd_);
}

int COutputFolder::Duplicate(const COutputFolder& other) {
  Close();
  Path_ = other.Path_;
  Fd_ = other.Fd_ < 0 ? -1 : fcntl(other.Fd_, F_DUPFD_CLOEXEC, 0);
  return Fd_ >= 0 ? 0 : (other.Fd_ < 0 ? EBADF : Errno());
}

int COutputFolder::Remove(const std::string& name, bool folder) const {
  if (!IsEntryName(name)) return EINVAL;
  return unlinkat(Fd_, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? 0 : Errno();
}

COutputFile::~COutputFile() {
  Discard();
}

int COutputFile::Create(const COutputFolder& folder, const std::string& name, EReplace replace,
                        mode_t mode) {
  Discard();
  if (!folder.IsOpen()) return EBADF;
  if (!IsEntryName(name)) return EINVAL;
  FolderFd_ = folder.Fd();
  Name_ = Base_ = name;
  Replace_ = replace;
  // Asked now so a taken or over-long name is answered before any byte is written; Commit
  // holds to the answer even if the name is taken meanwhile.
  struct stat st {};
  if (fstatat(FolderFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (replace == EReplace::Never) return EEXIST;
    // Only a file (or a link, itself replaced) gives way: never a folder or a device.
    if (replace == EReplace::Entry && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
    if (replace == EReplace::NextFree) {
      // Asked again at Commit; a free name now saves a rename then.
      Name_ = FreeName(FolderFd_, name);
    }
  } else if (errno != ENOENT) {
    return Errno();
  }
  return OpenTemporary(mode);
}

int COutputFile::CreateUnnamed(const COutputFolder& folder, mode_t mode) {
  Discard();
  if (!folder.IsOpen()) return EBADF;
  FolderFd_ = folder.Fd();
  Name_ = "staged";
  if (const int err = OpenTemporary(mode)) return err;
  // A hidden name is dropped at once: the descriptor keeps the bytes, nothing else sees them.
  if (!Temporary_.empty()) unlinkat(FolderFd_, Temporary_.c_str(), 0);
  Temporary_.clear();
  return 0;
}

int COutputFile::OpenTemporary(mode_t mode) {
  Temporary_.clear();
  Fd_ = openat(FolderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (Fd_ >= 0) return 0;
  // No O_TMPFILE on this file system: a hidden name of our own, made exclusively.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Temporary_ = TemporaryName(Name_);
    Fd_ = openat(FolderFd_, Temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 mode);
    if (Fd_ >= 0) return 0;
    if (errno != EEXIST) break;
  }
  const int err = Errno();
  Temporary_.clear();
  return err;
}

int COutputFile::Rename(const std::string& name, EReplace replace) {
  if (!IsEntryName(name)) return EINVAL;
  Name_ = Base_ = name;
  Replace_ = replace;
  return 0;
}

int COutputFile::Write(const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const ssize_t n = write(Fd_, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return ENOSPC;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

int COutputFile::Commit() {
  if (Fd_ < 0) return EBADF;
  int err = fsync(Fd_) == 0 ? 0 : Errno();
  if (err == 0 && Temporary_.empty()) {
    // An unnamed file gets a name by a link from its descriptor: it cannot replace, so a
    // replacement is linked under a hidden name first and renamed over the old entry.
    const std::string procPath = "/proc/self/fd/" + std::to_string(Fd_);
    const std::string target = Replace_ == EReplace::Entry ? TemporaryName(Name_) : Name_;
    err = linkat(AT_FDCWD, procPath.c_str(), FolderFd_, target.c_str(), AT_SYMLINK_FOLLOW) == 0
              ? 0
              : Errno();
    // A name taken meanwhile: the next free one, linked just as exclusively.
    for (int n = 2; err == EEXIST && Replace_ == EReplace::NextFree && n < 10'000; ++n) {
      const std::string next = NumberedName(Base_, n);
      err = linkat(AT_FDCWD, procPath.c_str(), FolderFd_, next.c_str(), AT_SYMLINK_FOLLOW) == 0
                ? 0
                : Errno();
      if (err == 0) Name_ = next;
    }
    if (err == 0 && Replace_ == EReplace::Entry) Temporary_ = target;
  } else if (err == 0) {
    if (Replace_ == EReplace::Entry) {
      err = renameat(FolderFd_, Temporary_.c_str(), FolderFd_, Name_.c_str()) == 0 ? 0 : Errno();
    } else {
      err = RenameNoReplace(FolderFd_, Temporary_, Name_);
      for (int n = 2; err == EEXIST && Replace_ == EReplace::NextFree && n < 10'000; ++n) {
        const std::string next = NumberedName(Base_, n);
        if ((err = RenameNoReplace(FolderFd_, Temporary_, next)) == 0) Name_ = next;
      }
    }
    if (err == 0) Temporary_.clear();
  }
  // The replacement linked under a hidden name now goes over the old entry.
  if (err == 0 && Replace_ == EReplace::Entry && !Temporary_.empty()) {
    err = renameat(FolderFd_, Temporary_.c_str(), FolderFd_, Name_.c_str()) == 0 ? 0 : Errno();
    if (err == 0) Temporary_.clear();
  }
  // The new name is lasting only once the folder is on disk too.
  if (err == 0) fsync(FolderFd_);
  if (close(Fd_) != 0 && err == 0) err = Errno();
  Fd_ = -1;
  Discard();
  return err;
}

void COutputFile::Discard() {
  if (Fd_ >= 0) close(Fd_);
  Fd_ = -1;
  if (!Temporary_.empty()) unlinkat(FolderFd_, Temporary_.c_str(), 0);
  Temporary_.clear();
}

int OpenInPlace(const COutputFolder& folder, const std::string& name, bool create, int& fd) {
  fd = -1;
  if (!folder.IsOpen()) return EBADF;
  if (!IsEntryName(name)) return EINVAL;
  int made = openat(folder.Fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (made < 0 && errno == ENOENT && create)
    made =
        openat(folder.Fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (made < 0) return Errno();
  struct stat st {};
  if (fstat(made, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(made);
    return err;
  }
  fd = made;
  return 0;
}

int RenameEntry(const COutputFolder& folder, const std::string& from, const std::string& to,
                EReplace replace) {
  if (!folder.IsOpen()) return EBADF;
  if (!IsEntryName(from) || !IsEntryName(to)) return EINVAL;
  struct stat st {};
  if (replace == EReplace::Entry &&
      fstatat(folder.Fd(), to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISLNK(st.st_mode))
    return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  const int err =
      replace == EReplace::Entry
          ? (renameat(folder.Fd(), from.c_str(), folder.Fd(), to.c_str()) == 0 ? 0 : Errno())
          : RenameNoReplace(folder.Fd(), from, to);
  if (err == 0) fsync(folder.Fd());
  return err;
}

int WriteWholeFile(const fs::path& path, const void* data, size_t count, EReplace replace) {
  COutputFolder folder;
  std::string name;
  COutputFile file;
  if (const int err = OpenParentOf(path, folder, name)) return err;
  if (const int err = file.Create(folder, name, replace)) return err;
  if (const int err = file.Write(data, count)) return err;
  return file.Commit();
}

int OpenParentOf(const fs::path& path, COutputFolder& folder, std::string& name) {
  name = path.filename().string();
  if (!IsEntryName(name)) return EINVAL;
  return folder.Open(path.has_parent_path() ? path.parent_path() : fs::path("."));
}

int OpenPrivateFolder(const fs::path& path, COutputFolder& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return ec.value();
  // Each missing part is made 0700; of the parts that exist only the last must not be a link
  // (the folders above are the user's own home, or the runtime folder).
  if (const int err = folder.OpenOrMake(absolute, 0700)) return err;
  return MakePrivate(folder.Fd(), 0700);
}

namespace {

int OpenPrivate(const COutputFolder& folder, const std::string& name, int flags, int& fd) {
  fd = -1;
  if (!IsEntryName(name)) return EINVAL;
  // Not held up by a FIFO, nor made a controlling terminal by a tty, before it is refused.
  const int opened = openat(folder.Fd(), name.c_str(),
                            flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (opened < 0) return Errno();
  struct stat st {};
  int err = fstat(opened, &st) != 0 ? Errno() : 0;
  if (err == 0 && !S_ISREG(st.st_mode)) err = EINVAL;
  if (err == 0) err = MakePrivate(opened, 0600);
  if (err != 0) {
    close(opened);
    return err;
  }
  fd = opened;
  return 0;
}

}  // namespace

int OpenPrivateAppend(const COutputFolder& folder, const std::string& name, int& fd, bool empty) {
  if (const int err = OpenPrivate(folder, name, O_WRONLY | O_APPEND, fd)) return err;
  // Emptied only after the checks: O_TRUNC at open would empty someone else's file first.
  if (empty && ftruncate(fd, 0) != 0) {
    const int err = Errno();
    close(fd);
    fd = -1;
    return err;
  }
  return 0;
}

int OpenPrivateFile(const COutputFolder& folder, const std::string& name, int& fd) {
  return OpenPrivate(folder, name, O_RDWR, fd);
}

}  // namespace ornavel
