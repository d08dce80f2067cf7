// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree/SessionFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/NameText.h"
#include "platform/OutputFiles.h"
#include "platform/SystemError.h"
#include "tree/ItemPieces.h"

namespace ornavel {
namespace {

using namespace session;

template <typename T>
void Put(uint8_t* structure, SField<T, EByteOrder::Little> field, uint64_t value) {
  PutLe(structure + field.Offset, value, field.Size);
}

bool IsTrailerMagic(const uint8_t (&head)[kBlockMagicSize]) {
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
  explicit CSessionWriter(COutputFile& file) : File(file) {}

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

  // 0, or the errno of the first write that failed.
  int Flush() {
    if (Error == 0) Error = File.Write(Buffer.data(), Buffer.size());
    Buffer.clear();
    return Error;
  }

 private:
  COutputFile& File;
  int Error = 0;
  std::vector<uint8_t> Buffer;
};

void WriteSourceBlock(CSessionWriter& out, const SSourceBinding& source) {
  using namespace sourceblock;
  const std::string serial = source.Serial.substr(0, 255);
  uint8_t block[BlockBytes.Size + kFixedSize] = {};
  uint8_t* fields = block + BlockBytes.Size;
  Put(block, BlockBytes, kFixedSize + serial.size());
  Put(fields, Method, kMethodSha256);
  Put(fields, SourceBytes, source.Bytes);
  std::memcpy(fields + HeadHash.Offset, source.HeadHash.data(), HeadHash.Size);
  std::memcpy(fields + SpreadHash.Offset, source.SpreadHash.data(), SpreadHash.Size);
  Put(fields, SerialBytes, serial.size());
  out.Bytes(kSourceMagic.data(), kSourceMagic.size());
  out.Bytes(block, sizeof block);
  out.Bytes(serial.data(), serial.size());
}

void WritePartitionFields(CSessionWriter& out, const SSessionPartition& partition) {
  using namespace partitionblock;
  uint8_t block[kSize] = {};
  Put(block, Number, partition.Number);
  Put(block, FirstByte, partition.FirstByte);
  Put(block, Bytes, partition.Bytes);
  out.Bytes(block, sizeof block);
}

void WritePartitionBlock(CSessionWriter& out, const SSessionPartition& partition) {
  out.Bytes(kPartitionMagic.data(), kPartitionMagic.size());
  WritePartitionFields(out, partition);
}

void WritePartitionList(CSessionWriter& out, const std::vector<SSessionPartition>& partitions) {
  out.Bytes(kPartitionListMagic.data(), kPartitionListMagic.size());
  out.Number(partitions.size(), partitionlist::Count.Size);
  for (const SSessionPartition& partition : partitions)
    WritePartitionFields(out, partition);
}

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

// Writes the lists; written gets the items in the order of their records.
void WriteBody(CSessionWriter& out, const CNode& root, std::vector<const CNode*>& written) {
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
      written.push_back(child);
      if (child->FirstChild) withChildren.push_back(child);
    }
    pending.insert(pending.end(), withChildren.rbegin(), withChildren.rend());
  }
}

// The pieces block, when an item has pieces or a known cut; items holds them in record order.
void WritePiecesBlock(CSessionWriter& out, const std::vector<const CNode*>& items) {
  using namespace piecesblock;
  std::vector<uint32_t> listed;
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i]->IsFolder() && (!items[i]->Pieces.empty() || items[i]->CutAt != 0))
      listed.push_back(static_cast<uint32_t>(i));
  if (listed.empty()) return;
  out.Bytes(kPiecesMagic.data(), kPiecesMagic.size());
  out.Number(listed.size(), Count.Size);
  for (const uint32_t index : listed) {
    const CNode& item = *items[index];
    const size_t count = std::min(item.Pieces.size(), kMaxPieces);
    uint8_t head[entry::kSize] = {};
    Put(head, entry::Item, index);
    Put(head, entry::CutAt, item.CutAt);
    Put(head, entry::PieceCount, count);
    out.Bytes(head, sizeof head);
    for (size_t k = 0; k < count; ++k) {
      uint8_t bytes[piece::kSize] = {};
      Put(bytes, piece::Sector, item.Pieces[k].Sector);
      Put(bytes, piece::Bytes, item.Pieces[k].Bytes);
      out.Bytes(bytes, sizeof bytes);
    }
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

// The source block after its magic; false when it is cut short or its length cannot be ours.
// A way of hashing this version does not know leaves the source unbound.
bool ReadSourceBlock(std::FILE* file, std::optional<SSourceBinding>& source) {
  using namespace sourceblock;
  uint8_t lengthBytes[BlockBytes.Size];
  if (!ReadExactly(file, lengthBytes, sizeof lengthBytes)) return false;
  const uint16_t length = CByteReader(lengthBytes, sizeof lengthBytes).Get(BlockBytes);
  if (length < kFixedSize || length > kMaxBytes) return false;
  uint8_t bytes[kMaxBytes];
  if (!ReadExactly(file, bytes, length)) return false;
  const CByteReader block(bytes, length);
  const CByteReader serial = block.Sub(kSerialAt, block.Get(SerialBytes));
  if (serial.Size() != block.Get(SerialBytes)) return false;
  if (block.Get(Method) != kMethodSha256) return true;
  SSourceBinding binding;
  binding.Bytes = block.Get(SourceBytes);
  const auto head = block.Bytes(HeadHash);
  const auto spread = block.Bytes(SpreadHash);
  std::copy(head.begin(), head.end(), binding.HeadHash.begin());
  std::copy(spread.begin(), spread.end(), binding.SpreadHash.begin());
  binding.Serial.assign(serial.Span().begin(), serial.Span().end());
  if (block.Overrun()) return false;
  source = std::move(binding);
  return true;
}

// A partition's fields; false when they are cut short or name an empty partition.
bool ReadPartitionFields(std::FILE* file, SSessionPartition& partition) {
  uint8_t value[partitionblock::kSize];
  if (!ReadExactly(file, value, sizeof value)) return false;
  const CByteReader fields(value, sizeof value);
  partition.Number = fields.Get(partitionblock::Number);
  partition.FirstByte = fields.Get(partitionblock::FirstByte);
  partition.Bytes = fields.Get(partitionblock::Bytes);
  return partition.Bytes != 0;
}

// The pieces block after its magic, onto items (in record order); false when it is cut short,
// names an item twice, out of order or not there, or holds more pieces than we write. Pieces that
// do not fit their item (not at its start, not adding up to its size) are dropped: the item is
// read as one piece.
bool ReadPiecesBlock(std::FILE* file, const std::vector<CNode*>& items) {
  using namespace piecesblock;
  uint8_t countBytes[Count.Size];
  if (!ReadExactly(file, countBytes, sizeof countBytes)) return false;
  const uint32_t count = CByteReader(countBytes, sizeof countBytes).Get(Count);
  if (count > items.size()) return false;
  size_t next = 0;  // the first record an entry may still name
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t headBytes[entry::kSize];
    if (!ReadExactly(file, headBytes, sizeof headBytes)) return false;
    const CByteReader head(headBytes, sizeof headBytes);
    const uint32_t index = head.Get(entry::Item);
    const uint32_t pieceCount = head.Get(entry::PieceCount);
    if (index < next || index >= items.size() || pieceCount > kMaxPieces) return false;
    next = size_t{index} + 1;
    // Grown as the pieces are read: the count alone reserves nothing.
    std::vector<SItemPiece> pieces;
    for (uint32_t k = 0; k < pieceCount; ++k) {
      uint8_t pieceBytes[piece::kSize];
      if (!ReadExactly(file, pieceBytes, sizeof pieceBytes)) return false;
      const CByteReader fields(pieceBytes, sizeof pieceBytes);
      pieces.push_back({fields.Get(piece::Sector), fields.Get(piece::Bytes)});
    }
    CNode& item = *items[index];
    if (item.IsFolder()) continue;
    item.Pieces = std::move(pieces);
    if (!PiecesFit(item)) item.Pieces.clear();
    const uint64_t cutAt = head.Get(entry::CutAt);
    item.CutAt = cutAt <= item.Size ? cutAt : 0;
  }
  return true;
}

// The blocks that may follow the trailer, in any order; false when one is there but damaged.
// Reading stops at the file's end or at a magic this version does not know. items holds the
// records in file order.
bool ReadBlocks(std::FILE* file, SSession& session, const std::vector<CNode*>& items) {
  for (;;) {
    uint8_t magic[kBlockMagicSize];
    if (!ReadExactly(file, magic, sizeof magic)) return true;  // older files end here
    const CByteReader block(magic, sizeof magic);
    if (block.Matches(0, kViewMagic)) {
      uint8_t value[viewblock::View.Size];
      if (!ReadExactly(file, value, sizeof value)) return true;  // as older versions read it
      const uint8_t view = CByteReader(value, sizeof value).Get(viewblock::View);
      if (view > static_cast<uint8_t>(ETreeView::ByFolder)) return false;
      session.View = static_cast<ETreeView>(view);
    } else if (block.Matches(0, kSourceMagic)) {
      if (!ReadSourceBlock(file, session.Source)) return false;
    } else if (block.Matches(0, kPartitionMagic)) {
      // A cut block would send a save to the wrong place: the file is damaged.
      SSessionPartition partition;
      if (!ReadPartitionFields(file, partition)) return false;
      session.Partition = partition;
    } else if (block.Matches(0, kPartitionListMagic)) {
      uint8_t countBytes[partitionlist::Count.Size];
      if (!ReadExactly(file, countBytes, sizeof countBytes)) return false;
      const uint16_t count = CByteReader(countBytes, sizeof countBytes).Get(partitionlist::Count);
      if (count == 0 || count > partitionlist::kMaxCount) return false;
      session.Partitions.resize(count);
      for (SSessionPartition& partition : session.Partitions)
        if (!ReadPartitionFields(file, partition)) return false;
    } else if (block.Matches(0, kPiecesMagic)) {
      if (!ReadPiecesBlock(file, items)) return false;
    } else {
      return true;
    }
  }
}

CNode* NewSessionRoot(ERecoveryMode mode) {
  auto* root = new CNode;
  root->Flags = kNodeLive | kNodeFolder;
  root->SetName(mode == ERecoveryMode::Advanced ? "Root" : ".");
  return root;
}

// Reads the lists into root; items gets the nodes in the order of their records. firstHead holds
// the first record's first four bytes.
bool ReadBody(std::FILE* file, CNode* root, const uint8_t (&firstHead)[4],
              std::vector<CNode*>& items) {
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
      items.push_back(child);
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
                               ERecoveryMode mode, const std::string& sourceName, ETreeView view,
                               const std::optional<SSourceBinding>& source,
                               const std::optional<SSessionPartition>& partition,
                               const std::vector<SSessionPartition>& partitions) {
  COutputFolder folder;
  std::string name;
  COutputFile file;
  int err = OpenParentOf(path, folder, name);
  // Only an earlier session is replaced: never a device, a folder or a link.
  struct stat st {};
  if (err == 0 && fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(st.st_mode))
    err = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  if (err == 0) err = file.Create(folder, name, EReplace::Entry);
  if (err != 0) {
    SetLastSystemError(SystemErrorFromErrno(err));
    return ESessionWrite::NotCreated;
  }
  CSessionWriter out(file);
  uint8_t header[fileheader::kSize] = {};
  std::memcpy(header + fileheader::Magic.Offset, kMagic.data(), fileheader::Magic.Size);
  Put(header, fileheader::Mode, '0' + SessionModeCode(mode));
  Put(header, fileheader::Drive, static_cast<uint8_t>(SessionDriveCharacter(sourceName)));
  out.Bytes(header, sizeof header);
  std::vector<const CNode*> items;
  if (root) WriteBody(out, *root, items);
  const std::string nameBytes = sourceName.substr(0, kSessionMaxSourceName);
  out.Bytes(kTrailerMagic.data(), kTrailerMagic.size());
  out.Number(nameBytes.size(), trailer::NameBytes.Size);
  out.Bytes(nameBytes.data(), nameBytes.size());
  // By type needs no block: files stay as they were before views were kept.
  if (view != ETreeView::ByType) {
    out.Bytes(kViewMagic.data(), kViewMagic.size());
    out.Number(static_cast<uint8_t>(view), viewblock::View.Size);
  }
  if (source) WriteSourceBlock(out, *source);
  if (partition) WritePartitionBlock(out, *partition);
  if (!partitions.empty()) WritePartitionList(out, partitions);
  WritePiecesBlock(out, items);
  err = out.Flush();
  if (err == 0) err = file.Commit();
  if (err != 0) {
    file.Discard();
    SetLastSystemError(SystemErrorFromErrno(err));
    return ESessionWrite::WriteFailed;
  }
  return ESessionWrite::Ok;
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
  std::vector<CNode*> items;
  bool ok = true;
  uint8_t head[4];
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (got == sizeof head && IsTrailerMagic(head)) {
    // a tree with no items
    ok = ReadTrailer(file, session.SourceName) && ReadBlocks(file, session, items);
  } else if (got == sizeof head) {
    ok = ReadBody(file, root, head, items);
    if (ok && ReadExactly(file, head, 4) && IsTrailerMagic(head))
      ok = ReadTrailer(file, session.SourceName) && ReadBlocks(file, session, items);
  } else {
    ok = got == 0;  // a header alone: no items
  }
  // Each listed partition has its top folder, and each top folder its partition.
  if (ok && !session.Partitions.empty()) {
    size_t folders = 0;
    for (const CNode* child = root->FirstChild; ok && child; child = child->Next, ++folders)
      ok = child->IsFolder();
    ok = ok && folders == session.Partitions.size();
  }
  // A reassembled mark whose pieces are gone (written by a version that dropped them, or
  // dropped above) promises what one piece from the start does not hold.
  for (CNode* item : items)
    if (item->End == EItemEnd::Reassembled && item->Pieces.empty()) item->End = EItemEnd::Cut;
  if (!ok) {
    ReleaseSubtree(root);
    session = SSession{};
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
