// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/ZipArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "save/SafeName.h"

namespace ornavel {
namespace {

struct SEntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

}  // namespace

CZipArchive::~CZipArchive() {
  CloseAfterError();
}

bool CZipArchive::Fail() {
  if (WriteErrno) {
    Error = std::strerror(WriteErrno);
    return false;
  }
  const int err = archive_errno(Writer);
  // A system call's failure reads best in the system's words; the writer's own errors (which it
  // files under -1, EILSEQ and EINVAL) in its.
  const bool systemError = err > 0 && err != EILSEQ && err != EINVAL;
  const char* text = systemError ? std::strerror(err) : archive_error_string(Writer);
  Error = text ? text : "unknown archive error";
  return false;
}

ssize_t CZipArchive::WriteOutput(struct archive*, void* self, const void* data, size_t length) {
  auto& zip = *static_cast<CZipArchive*>(self);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!zip.WriteErrno) zip.WriteErrno = zip.Output.Write(bytes, length);
  return static_cast<ssize_t>(length);
}

bool CZipArchive::Create(const std::filesystem::path& path) {
  COutputFolder folder;
  std::string name;
  if (const int err = OpenParentOf(path, folder, name)) {
    Error = std::strerror(err);
    return false;
  }
  return Create(folder, name);
}

bool CZipArchive::Create(const COutputFolder& folder, const std::string& name, EReplace replace) {
  if (IsOpen()) {
    Error = "an archive is already open";
    return false;
  }
  // A folder of its own: the file borrows it until it is named.
  int err = Destination.Duplicate(folder);
  if (err == 0) err = Output.Create(Destination, name, replace);
  if (err) {
    Error = std::strerror(err);
    Destination.Close();
    return false;
  }
  WriteErrno = 0;
  Entries.clear();
  Writer = archive_write_new();
  if (!Writer) {
    Error = std::strerror(ENOMEM);
    CloseAfterError();
    return false;
  }
  // Names are kept as UTF-8 and flagged so, whatever the process's locale; the output is not
  // padded to a block size.
  if (archive_write_set_format_zip(Writer) != ARCHIVE_OK ||
      archive_write_set_options(Writer, "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
      archive_write_set_bytes_per_block(Writer, kBufferBytes) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(Writer, 1) != ARCHIVE_OK ||
      archive_write_open(Writer, this, nullptr, &CZipArchive::WriteOutput, nullptr) != ARCHIVE_OK) {
    Fail();
    CloseAfterError();
    return false;
  }
  Buffer.resize(kBufferBytes);
  return true;
}

bool CZipArchive::AddFile(const std::filesystem::path& source, const std::string& entryName) {
  const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    Error = std::strerror(errno);
    return false;
  }
  const bool added = AddFile(fd, entryName);
  close(fd);
  return added;
}

bool CZipArchive::AddFile(int fd, const std::string& entryName) {
  if (!IsOpen()) {
    Error = "no archive is open";
    return false;
  }
  if (WriteErrno) return Fail();  // the archive file cannot take more
  if (lseek(fd, 0, SEEK_SET) != 0) {
    Error = std::strerror(errno);
    return false;
  }
  const bool added = AddOpenFile(fd, entryName);
  if (added) Entries.insert(entryName);
  return added;
}

bool CZipArchive::AddOpenFile(int fd, const std::string& entryName) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    Error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Error = "not a regular file";
    return false;
  }
  std::unique_ptr<archive_entry, SEntryFree> entry(archive_entry_new());
  if (!entry) {
    Error = std::strerror(ENOMEM);
    return false;
  }
  archive_entry_set_pathname_utf8(entry.get(), entryName.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), st.st_mode & 0777);
  archive_entry_set_size(entry.get(), st.st_size);
  archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  const bool store = static_cast<uint64_t>(st.st_size) < kStoredBelowBytes;
  if ((store ? archive_write_zip_set_compression_store(Writer)
             : archive_write_zip_set_compression_deflate(Writer)) != ARCHIVE_OK)
    return Fail();
  // A name the writer cannot translate is a warning: the entry is still written.
  if (archive_write_header(Writer, entry.get()) < ARCHIVE_WARN) return Fail();
  bool copied = true;
  while (copied && !WriteErrno) {
    const ssize_t n = read(fd, Buffer.data(), Buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error = std::strerror(errno);
      copied = false;
    } else if (n == 0) {
      break;
    } else if (archive_write_data(Writer, Buffer.data(), static_cast<size_t>(n)) < 0) {
      copied = Fail();
    }
  }
  // The entry is finished also after a failure, so the archive stays consistent.
  const bool finished = archive_write_finish_entry(Writer) >= ARCHIVE_WARN && !WriteErrno;
  if (!copied) return false;
  return finished || Fail();
}

bool CZipArchive::Close() {
  if (!IsOpen()) return true;
  bool closed = archive_write_close(Writer) == ARCHIVE_OK && !WriteErrno;
  if (!closed) Fail();
  archive_write_free(Writer);
  Writer = nullptr;
  // Named only now, whole and on disk; some file systems (NFS) report a failed delayed write
  // only here.
  if (closed) {
    if (const int err = Output.Commit()) {
      Error = std::strerror(err);
      closed = false;
    }
  }
  Output.Discard();
  Destination.Close();
  return closed;
}

void CZipArchive::CloseAfterError() {
  if (Writer) {
    // Closed as usual, so the writer frees its buffers (after archive_write_fail it would not);
    // whatever it still writes goes into a file that is dropped unnamed.
    archive_write_close(Writer);
    archive_write_free(Writer);
    Writer = nullptr;
  }
  Output.Discard();
  Destination.Close();
}

std::string ZipEntryName(const std::vector<std::string>& parts) {
  std::string name;
  for (const std::string& part : parts) {
    if (!name.empty()) name += '/';
    std::string safe = MakeSafeName(part);
    for (char& c : safe)
      if (c == '\\') c = '_';
    name += safe;
  }
  return name;
}

}  // namespace ornavel
