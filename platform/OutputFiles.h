// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the program writes a file or makes a folder. Every entry is made relative to an
// open folder descriptor, never by a path that could pass through a link planted meanwhile; a
// file is written under a hidden temporary name (or none at all, O_TMPFILE) and gets its final
// name only once it is whole and on disk, so a killed run never leaves a partial file that looks
// saved; nothing is written into an entry that existed before unless the caller says to replace
// it. Private files (the log, previews, the lock) live in folders only their owner can enter.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace ornavel {

// An open folder to make output in. Results are 0 or the errno that says why not.
class COutputFolder {
 public:
  COutputFolder() = default;
  COutputFolder(COutputFolder&& other) noexcept;
  COutputFolder& operator=(COutputFolder&& other) noexcept;
  COutputFolder(const COutputFolder&) = delete;
  COutputFolder& operator=(const COutputFolder&) = delete;
  ~COutputFolder();

  // An existing folder the user named; a link as its last part is refused (ELOOP), as is
  // anything but a folder (ENOTDIR).
  int Open(const std::filesystem::path& path);
  // The folder the user named, made with its missing parents where it does not exist yet.
  int OpenOrMake(const std::filesystem::path& path, mode_t mode = 0755);
  // A new folder of that name inside parent; one that exists already is refused (EEXIST).
  int MakeNew(const COutputFolder& parent, const std::string& name, mode_t mode = 0755);
  // The first free one of "base", "base (2)", "base (3)" ... inside parent, made exclusively;
  // MadeName() tells which.
  int MakeFresh(const COutputFolder& parent, const std::string& base, mode_t mode = 0755);
  // A folder this run made inside parent earlier, opened again; a link is refused.
  int OpenMade(const COutputFolder& parent, const std::string& name);
  // A second handle on the same folder.
  int Duplicate(const COutputFolder& other);
  // Removes the entry of that name (a file, or an empty folder) inside this folder.
  int Remove(const std::string& name, bool folder = false) const;

  bool IsOpen() const { return Fd_ >= 0; }
  int Fd() const { return Fd_; }
  // The folder's path, for messages and the log.
  const std::filesystem::path& Path() const { return Path_; }
  const std::string& MadeName() const { return Made_; }
  void Close();

 private:
  int Fd_ = -1;
  std::filesystem::path Path_;
  std::string Made_;
};

// What Commit may do to an entry that holds the final name by then.
enum class EReplace {
  Never,     // the name must still be free: EEXIST otherwise, and nothing is changed
  Entry,     // a file or link there is replaced (a link itself, never followed); nothing else
  NextFree,  // the first free one of "name.ext", "name (2).ext", "name (3).ext" ... is taken
};

// One output file: Create, Write (or hand Fd() to a writer, which may read it back), Commit. Until
// Commit the bytes have no name a user would take for the file; an output file that is never
// committed vanishes.
class COutputFile {
 public:
  COutputFile() = default;
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;
  ~COutputFile();

  // Starts a file to be named name in folder. With EReplace::Never a name that is taken
  // already is refused here (EEXIST), before anything is written; ENAMETOOLONG likewise.
  int Create(const COutputFolder& folder, const std::string& name,
             EReplace replace = EReplace::Never, mode_t mode = 0644);
  // A file that never gets a name: staged bytes read back by Fd() (an archive's entry). It lives
  // in folder, so it takes room where the output goes.
  int CreateUnnamed(const COutputFolder& folder, mode_t mode = 0600);
  // Writes all of it at the current position, going on after short writes; 0 or the errno.
  int Write(const void* data, size_t count);
  // Gives the file another name to take at Commit.
  int Rename(const std::string& name, EReplace replace);
  // Flushes to disk, then gives the file its name. After a failure the file is gone.
  int Commit();
  // Drops the file: nothing is left of it.
  void Discard();

  bool IsOpen() const { return Fd_ >= 0; }
  int Fd() const { return Fd_; }
  // The final name (after Commit with EReplace::NextFree, the one taken).
  const std::string& Name() const { return Name_; }

 private:
  int OpenTemporary(mode_t mode);

  int FolderFd_ = -1;  // borrowed from the folder, which outlives the file
  int Fd_ = -1;
  std::string Name_;
  std::string Base_;       // the name asked for
  std::string Temporary_;  // the hidden name, empty for an O_TMPFILE file
  EReplace Replace_ = EReplace::Never;
};

// A file written in place across runs (a disk image being rescued, continued after a kill):
// opened read-write without following a link, made exclusively when create is set and it is
// missing; anything but a regular file is refused. fd gets the descriptor.
int OpenInPlace(const COutputFolder& folder, const std::string& name, bool create, int& fd);
// Renames the entry from to to inside folder: over a file there with EReplace::Entry, never
// over anything with EReplace::Never (EEXIST), after flushing the folder.
int RenameEntry(const COutputFolder& folder, const std::string& from, const std::string& to,
                EReplace replace);

// Writes a whole file at path in one go (Create, Write, Commit): for small outputs.
int WriteWholeFile(const std::filesystem::path& path, const void* data, size_t count,
                   EReplace replace);

// Splits a path the user named into its folder (opened) and its last part. An empty last part
// or one of "." or ".." is EINVAL.
int OpenParentOf(const std::filesystem::path& path, COutputFolder& folder, std::string& name);

// A private folder: made with its missing parents (0700 for the ones made), and refused when it
// is a link, not the user's own, or open to others (whose bits are then taken away if it is the
// user's own). For the log, the preview cache and the instance lock.
int OpenPrivateFolder(const std::filesystem::path& path, COutputFolder& folder);

// A private file inside a private folder, opened for appending (made 0600 if new): refused when
// it is a link, not a regular file, or not the user's own. Emptied first when empty is set.
int OpenPrivateAppend(const COutputFolder& folder, const std::string& name, int& fd,
                      bool empty = false);

// The same for a file that is read and written in place (the instance lock).
int OpenPrivateFile(const COutputFolder& folder, const std::string& name, int& fd);

}  // namespace ornavel
