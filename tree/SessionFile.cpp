#include "tree/SessionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/NameText.h"
#include "platform/SystemError.h"

namespace ornavel {
namespace {

constexpr uint8_t kMagic[4] = {'O', 'V', 'L', '2'};
constexpr uint8_t kTrailerMagic[4] = {'O', 'V', 'S', 'N'};

// --- UTF-16 names ----------------------------------------------------------------------------

std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + length > text.size()) break;
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
      code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// The stored units up to the first zero (carved items store zeros after their names).
std::string FromUtf16(const std::vector<char16_t>& units) {
  return Utf16ToUtf8(std::u16string(units.begin(), std::find(units.begin(), units.end(), 0)));
}

// --- Writing ---------------------------------------------------------------------------------

class CSessionWriter {
 public:
  explicit CSessionWriter(int fd) : Fd(fd) {}

  void Bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Buffer.insert(Buffer.end(), bytes, bytes + size);
    if (Buffer.size() >= (1 << 16)) Flush();
  }
  void U8(uint8_t value) { Bytes(&value, 1); }
  void U16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Bytes(bytes, 2);
  }
  void U32(uint32_t value) {
    U16(static_cast<uint16_t>(value));
    U16(static_cast<uint16_t>(value >> 16));
  }
  void U64(uint64_t value) {
    U32(static_cast<uint32_t>(value));
    U32(static_cast<uint32_t>(value >> 32));
  }

  // false (the thread's last error set) once any write has failed.
  bool Flush() {
    size_t done = 0;
    while (Ok && done < Buffer.size()) {
      const ssize_t n = write(Fd, Buffer.data() + done, Buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        SetLastSystemErrorFromErrno();
        Ok = false;
      } else {
        done += static_cast<size_t>(n);
      }
    }
    Buffer.clear();
    return Ok;
  }

 private:
  int Fd;
  bool Ok = true;
  std::vector<uint8_t> Buffer;
};

void WriteRecord(CSessionWriter& out, const CNode& node) {
  out.U32(0);  // reserved: an in-memory value in files of other writers
  out.U64(node.Size);
  out.U64(node.Start);
  out.U32(0);  // parent link: implied by the list
  out.U32(node.Next ? 1 : 0);
  out.U32(node.FirstChild ? 1 : 0);
  out.U32(node.FsId);
  out.U32(node.ParentFsId);
  out.U16(node.CreatedDate);
  out.U16(node.AccessedDate);
  out.U16(node.Flags);
  out.U8(node.Checked);
  out.U8(node.Reserved1);
  out.U32(0);  // name link: the name follows the record
  out.U8(node.NameLength);
  out.U8(node.Reserved2);
  out.U32(static_cast<uint32_t>(node.Offset));
  // NameLength units: the name, cut or padded with zero units.
  const std::u16string name = ToUtf16(node.Name);
  for (size_t i = 0; i < node.NameLength; ++i)
    out.U16(i < name.size() ? name[i] : 0);
}

void WriteBody(CSessionWriter& out, const CNode& root) {
  // Each list is followed by its folders' lists, depth first; a stack keeps the walk off the
  // call stack.
  std::vector<const CNode*> pending{&root};
  std::vector<const CNode*> withChildren;
  while (!pending.empty()) {
    const CNode* owner = pending.back();
    pending.pop_back();
    withChildren.clear();
    for (const CNode* child = owner->FirstChild; child; child = child->Next) {
      WriteRecord(out, *child);
      if (child->FirstChild) withChildren.push_back(child);
    }
    pending.insert(pending.end(), withChildren.rbegin(), withChildren.rend());
  }
}

// --- Reading ---------------------------------------------------------------------------------

bool ReadExactly(std::FILE* file, void* buffer, size_t size) {
  return size == 0 || std::fread(buffer, 1, size, file) == size;
}

struct SRecordLinks {
  bool HasNext = false;
  bool HasChildren = false;
};

// A node from its record (whose first four bytes have been read already) and its name.
std::unique_ptr<CNode> ReadNode(std::FILE* file, const uint8_t (&head)[4], SRecordLinks& links) {
  uint8_t record[kSessionRecordSize];
  std::memcpy(record, head, 4);
  if (!ReadExactly(file, record + 4, kSessionRecordSize - 4)) return nullptr;
  auto node = std::make_unique<CNode>();
  node->Size = Le64(record + 4);
  node->Start = Le64(record + 12);
  links.HasNext = Le32(record + 24) != 0;
  links.HasChildren = Le32(record + 28) != 0;
  node->FsId = Le32(record + 32);
  node->ParentFsId = Le32(record + 36);
  node->CreatedDate = Le16(record + 40);
  node->AccessedDate = Le16(record + 42);
  node->Flags = Le16(record + 44);
  node->Checked = record[46];
  node->Reserved1 = record[47];
  node->NameLength = record[52];
  node->Reserved2 = record[53];
  node->Offset = static_cast<int32_t>(Le32(record + 54));
  uint8_t nameBytes[255 * 2];
  if (!ReadExactly(file, nameBytes, size_t{node->NameLength} * 2)) return nullptr;
  std::vector<char16_t> units(node->NameLength);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(Le16(nameBytes + 2 * i));
  node->Name = FromUtf16(units);
  return node;
}

// The trailer after its "OVSN" (already read): a u16 byte count and the source name.
bool ReadTrailer(std::FILE* file, std::string& sourceName) {
  uint8_t lengthBytes[2];
  if (!ReadExactly(file, lengthBytes, 2)) return false;
  const uint16_t length = Le16(lengthBytes);
  if (length > kSessionMaxSourceName) return false;
  sourceName.assign(length, '\0');
  return ReadExactly(file, sourceName.data(), length);
}

CNode* NewSessionRoot(int mode) {
  auto* root = new CNode;
  root->Flags = kNodeLive | kNodeFolder;
  root->SetName(mode == 2 ? "Root" : ".");
  return root;
}

// Reads the lists into root. firstHead holds the first record's first four bytes.
bool ReadBody(std::FILE* file, CNode* root, const uint8_t (&firstHead)[4]) {
  struct SPending {
    CNode* Owner;
    size_t Depth;
  };
  std::vector<SPending> pending{{root, 0}};
  std::vector<SPending> withChildren;
  bool first = true;
  while (!pending.empty()) {
    const SPending owner = pending.back();
    pending.pop_back();
    if (owner.Depth + 1 > kSessionMaxDepth) return false;
    withChildren.clear();
    CNode* last = nullptr;
    for (bool more = true; more;) {
      uint8_t head[4];
      if (first) {
        std::memcpy(head, firstHead, 4);
        first = false;
      } else if (!ReadExactly(file, head, 4)) {
        return false;
      }
      SRecordLinks links;
      std::unique_ptr<CNode> node = ReadNode(file, head, links);
      if (!node) return false;
      CNode* child = node.release();
      child->Parent = owner.Owner;
      (last ? last->Next : owner.Owner->FirstChild) = child;
      last = child;
      if (links.HasChildren) withChildren.push_back({child, owner.Depth + 1});
      more = links.HasNext;
    }
    pending.insert(pending.end(), withChildren.rbegin(), withChildren.rend());
  }
  return true;
}

}  // namespace

char SessionDriveCharacter(const std::string& sourceName) {
  return sourceName.empty() ? '?' : sourceName.back();
}

ESessionWrite WriteSessionFile(const std::filesystem::path& path, const CNode* root, int mode,
                               const std::string& sourceName) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastSystemErrorFromErrno();
    return ESessionWrite::NotCreated;
  }
  CSessionWriter out(fd);
  out.Bytes(kMagic, sizeof kMagic);
  out.U16(static_cast<uint16_t>('0' + (mode >= 2 ? 2 : mode)));
  out.U16(static_cast<uint8_t>(SessionDriveCharacter(sourceName)));
  if (root) WriteBody(out, *root);
  const std::string name = sourceName.substr(0, kSessionMaxSourceName);
  out.Bytes(kTrailerMagic, sizeof kTrailerMagic);
  out.U16(static_cast<uint16_t>(name.size()));
  out.Bytes(name.data(), name.size());
  bool written = out.Flush();
  struct stat st {};
  const bool regularFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (close(fd) != 0 && written) {
    SetLastSystemErrorFromErrno();
    written = false;
  }
  if (!written && regularFile) {
    const uint32_t error = GetLastSystemError();
    unlink(path.c_str());
    SetLastSystemError(error);
  }
  return written ? ESessionWrite::Ok : ESessionWrite::WriteFailed;
}

ESessionRead ReadSession(std::FILE* file, SSession& session) {
  session = SSession{};
  uint8_t header[8];
  if (!ReadExactly(file, header, sizeof header)) return ESessionRead::Unreadable;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return ESessionRead::NotSession;
  const uint16_t mode = Le16(header + 4);
  if (mode < '0' || mode > '2') return ESessionRead::Damaged;
  const std::string drive = Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(Le16(header + 6))));

  CNode* root = NewSessionRoot(mode - '0');
  bool ok = true;
  uint8_t head[4];
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (got == sizeof head && std::memcmp(head, kTrailerMagic, 4) == 0) {
    ok = ReadTrailer(file, session.SourceName);  // a tree with no items
  } else if (got == sizeof head) {
    ok = ReadBody(file, root, head);
    if (ok && ReadExactly(file, head, 4) && std::memcmp(head, kTrailerMagic, 4) == 0)
      ok = ReadTrailer(file, session.SourceName);
  } else {
    ok = got == 0;  // a header alone: no items
  }
  if (!ok) {
    ReleaseSubtree(root);
    session.SourceName.clear();
    return ESessionRead::Damaged;
  }
  session.Mode = mode - '0';
  session.DriveText = drive;
  session.Root = root;
  return ESessionRead::Ok;
}

ESessionRead ReadSessionFile(const std::filesystem::path& path, SSession& session) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) {
    SetLastSystemErrorFromErrno();
    session = SSession{};
    return ESessionRead::Unreadable;
  }
  const ESessionRead result = ReadSession(file, session);
  std::fclose(file);
  return result;
}

}  // namespace ornavel
