#include "tree/SessionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/NameText.h"
#include "platform/SystemError.h"

namespace ornavel {
namespace {

// --- Layout ----------------------------------------------------------------------------------
// A session file is its header, the lists of records (each record followed by its name), then
// the trailer. Numbers are little endian.

constexpr std::string_view kMagic = "OVL2";
constexpr std::string_view kTrailerMagic = "OVSN";
constexpr std::string_view kViewMagic = "OVVW";

namespace fileheader {
constexpr size_t kSize = 8;

constexpr SBytesField Magic{0, 4};  // kMagic
constexpr SLe16 Mode{4};            // '0' to '2' as a UTF-16 unit: the scan's mode
constexpr SLe16 Drive{6};           // UTF-16: the last character of the source's name
}  // namespace fileheader

// kSessionRecordSize bytes for one item, then NameLength UTF-16 units of its name.
namespace itemrecord {
constexpr SLe32 Reserved{0};       // 0: an in-memory value in files of other writers
constexpr SLe64 Size{4};           // the item's bytes
constexpr SLe64 Start{12};         // the item's first sector
constexpr SLe32 ParentLink{20};    // 0: implied by the list
constexpr SLe32 HasNext{24};       // not 0 when another record of the same list follows
constexpr SLe32 HasChildren{28};   // not 0 when the item's own list comes later
constexpr SLe32 FsId{32};          // the file system's number for the item
constexpr SLe32 ParentFsId{36};    // and for its folder
constexpr SLe16 CreatedDate{40};   // DOS date
constexpr SLe16 AccessedDate{42};  // DOS date
constexpr SLe16 Flags{44};         // the node's flags
constexpr SU8 Checked{46};         // whether the item is selected
constexpr SU8 ItemEnd{47};         // how a carved item's end was decided; 0 in older files
constexpr SLe32 NameLink{48};      // 0: the name follows the record
constexpr SU8 NameLength{52};      // UTF-16 units of the name
constexpr SU8 Reserved2{53};       // kept as read
constexpr SLe32 Offset{54};        // the node's signed offset
static_assert(Offset.Offset + Offset.Size == kSessionRecordSize);
}  // namespace itemrecord

// The trailer: kTrailerMagic, a u16 byte count, then the source's name.
namespace trailer {
constexpr SLe16 NameBytes{0};  // right after kTrailerMagic: the bytes of the name
}  // namespace trailer

// After the trailer: kViewMagic, then the tree's view.
namespace viewblock {
constexpr SU8 View{0};  // right after kViewMagic: ETreeView, 0 by type or 1 by folder
}  // namespace viewblock

template <typename T>
void Put(uint8_t* structure, SField<T, EByteOrder::Little> field, uint64_t value) {
  PutLe(structure + field.Offset, value, field.Size);
}

bool IsTrailerMagic(const uint8_t (&head)[4]) {
  return CByteReader(head, sizeof head).Matches(0, kTrailerMagic);
}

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
  // A little-endian number of size bytes.
  void Number(uint64_t value, size_t size) {
    uint8_t bytes[8];
    PutLe(bytes, value, size);
    Bytes(bytes, size);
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
  using namespace itemrecord;
  uint8_t record[kSessionRecordSize];
  Put(record, Reserved, 0);
  Put(record, Size, node.Size);
  Put(record, Start, node.Start);
  Put(record, ParentLink, 0);
  Put(record, HasNext, node.Next ? 1 : 0);
  Put(record, HasChildren, node.FirstChild ? 1 : 0);
  Put(record, FsId, node.FsId);
  Put(record, ParentFsId, node.ParentFsId);
  Put(record, CreatedDate, node.CreatedDate);
  Put(record, AccessedDate, node.AccessedDate);
  Put(record, Flags, node.Flags);
  Put(record, Checked, node.Checked);
  Put(record, ItemEnd, static_cast<uint8_t>(node.End));
  Put(record, NameLink, 0);
  Put(record, NameLength, node.NameLength);
  Put(record, Reserved2, node.Reserved2);
  Put(record, Offset, static_cast<uint32_t>(node.Offset));
  out.Bytes(record, sizeof record);
  // NameLength units: the name, cut or padded with zero units.
  const std::u16string name = ToUtf16(node.Name);
  for (size_t i = 0; i < node.NameLength; ++i)
    out.Number(i < name.size() ? name[i] : 0, 2);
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
  using namespace itemrecord;
  uint8_t bytes[kSessionRecordSize];
  std::memcpy(bytes, head, 4);
  if (!ReadExactly(file, bytes + 4, kSessionRecordSize - 4)) return nullptr;
  const CByteReader record(bytes, sizeof bytes);
  auto node = std::make_unique<CNode>();
  node->Size = record.Get(Size);
  node->Start = record.Get(Start);
  links.HasNext = record.Get(HasNext) != 0;
  links.HasChildren = record.Get(HasChildren) != 0;
  node->FsId = record.Get(FsId);
  node->ParentFsId = record.Get(ParentFsId);
  node->CreatedDate = record.Get(CreatedDate);
  node->AccessedDate = record.Get(AccessedDate);
  node->Flags = record.Get(Flags);
  node->Checked = record.Get(Checked);
  node->End = ItemEndFromByte(record.Get(ItemEnd));
  node->NameLength = record.Get(NameLength);
  node->Reserved2 = record.Get(Reserved2);
  node->Offset = static_cast<int32_t>(record.Get(Offset));
  uint8_t nameBytes[255 * 2];
  if (!ReadExactly(file, nameBytes, size_t{node->NameLength} * 2)) return nullptr;
  const CByteReader name(nameBytes, sizeof nameBytes);
  std::vector<char16_t> units(node->NameLength);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(name.Le16(2 * i));
  node->Name = FromUtf16(units);
  return node;
}

// The trailer after its "OVSN" (already read): a u16 byte count and the source name.
bool ReadTrailer(std::FILE* file, std::string& sourceName) {
  uint8_t lengthBytes[trailer::NameBytes.Size];
  if (!ReadExactly(file, lengthBytes, sizeof lengthBytes)) return false;
  const uint16_t length = CByteReader(lengthBytes, sizeof lengthBytes).Get(trailer::NameBytes);
  if (length > kSessionMaxSourceName) return false;
  sourceName.assign(length, '\0');
  return ReadExactly(file, sourceName.data(), length);
}

// The view block that may follow the trailer; false when one is there but holds no known view.
bool ReadView(std::FILE* file, ETreeView& view) {
  uint8_t bytes[4 + viewblock::View.Size];
  if (!ReadExactly(file, bytes, sizeof bytes)) return true;  // older files end with the trailer
  const CByteReader block(bytes, sizeof bytes);
  if (!block.Matches(0, kViewMagic)) return true;
  const uint8_t value = block.Get(viewblock::View, kViewMagic.size());
  if (value > static_cast<uint8_t>(ETreeView::ByFolder)) return false;
  view = static_cast<ETreeView>(value);
  return true;
}

CNode* NewSessionRoot(ERecoveryMode mode) {
  auto* root = new CNode;
  root->Flags = kNodeLive | kNodeFolder;
  root->SetName(mode == ERecoveryMode::Advanced ? "Root" : ".");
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

ESessionWrite WriteSessionFile(const std::filesystem::path& path, const CNode* root,
                               ERecoveryMode mode, const std::string& sourceName, ETreeView view) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastSystemErrorFromErrno();
    return ESessionWrite::NotCreated;
  }
  CSessionWriter out(fd);
  uint8_t header[fileheader::kSize] = {};
  std::memcpy(header + fileheader::Magic.Offset, kMagic.data(), fileheader::Magic.Size);
  Put(header, fileheader::Mode, '0' + SessionModeCode(mode));
  Put(header, fileheader::Drive, static_cast<uint8_t>(SessionDriveCharacter(sourceName)));
  out.Bytes(header, sizeof header);
  if (root) WriteBody(out, *root);
  const std::string name = sourceName.substr(0, kSessionMaxSourceName);
  out.Bytes(kTrailerMagic.data(), kTrailerMagic.size());
  out.Number(name.size(), trailer::NameBytes.Size);
  out.Bytes(name.data(), name.size());
  // By type needs no block: files stay as they were before views were kept.
  if (view != ETreeView::ByType) {
    out.Bytes(kViewMagic.data(), kViewMagic.size());
    out.Number(static_cast<uint8_t>(view), viewblock::View.Size);
  }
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
  uint8_t headerBytes[fileheader::kSize];
  if (!ReadExactly(file, headerBytes, sizeof headerBytes)) return ESessionRead::Unreadable;
  const CByteReader header(headerBytes, sizeof headerBytes);
  if (!header.Matches(fileheader::Magic.Offset, kMagic)) return ESessionRead::NotSession;
  const uint16_t modeUnit = header.Get(fileheader::Mode);
  const auto mode = ModeFromSessionCode(modeUnit - '0');
  if (modeUnit < '0' || !mode) return ESessionRead::Damaged;
  const std::string drive =
      Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(header.Get(fileheader::Drive))));

  CNode* root = NewSessionRoot(*mode);
  bool ok = true;
  uint8_t head[4];
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (got == sizeof head && IsTrailerMagic(head)) {
    // a tree with no items
    ok = ReadTrailer(file, session.SourceName) && ReadView(file, session.View);
  } else if (got == sizeof head) {
    ok = ReadBody(file, root, head);
    if (ok && ReadExactly(file, head, 4) && IsTrailerMagic(head))
      ok = ReadTrailer(file, session.SourceName) && ReadView(file, session.View);
  } else {
    ok = got == 0;  // a header alone: no items
  }
  if (!ok) {
    ReleaseSubtree(root);
    session.SourceName.clear();
    session.View = ETreeView::ByType;
    return ESessionRead::Damaged;
  }
  session.Mode = *mode;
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
