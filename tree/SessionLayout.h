// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recovery session file (.srs) as it lies on disk. Numbers are little endian; offsets are
// from the structure's first byte.
//
// A file is its header, then the body: lists of kSessionRecordSize-byte item records, each
// followed by its UTF-16LE name. The first list is the root's children; after a list come the
// child lists of its folders, depth first. Links are only tested for zero / non-zero.
//
// After the body come blocks of ours, each opened by a four-byte magic, which readers of the
// original format never look at and older versions of this program skip:
// - the trailer, always: the source's full name (device or image path), since the header's one
//   drive character cannot name a Linux source;
// - for a tree saved by folder, the view block (ETreeView: 0 by type, 1 by folder), so a save
//   from the session keeps the volume's folders; without it, by type;
// - the source block, when the source could be read as the session was saved: what tells that
//   source from another drive at the same path (its size, hashes of some of its sectors, the
//   drive's serial number);
// - when the source is a whole disk and the tree came from one of its partitions, the partition
//   block: that partition's number, first byte and length, so a save from the session reads the
//   same partition; without it, the source is the volume;
// - when the tree came from several partitions of a whole disk, one top folder each, the
//   partition list block instead: each partition as the partition block holds it, the first for
//   the root's first child and so on. Older versions stop reading at its magic and take the whole
//   disk for the volume, which opens no file system: they cannot save from the wrong place;
// - when an item was put together from pieces or its cut was placed, the pieces block, always
//   last (older versions stop at its magic, after every block they know): the items' pieces and
//   cut bytes. Without it an item is read as one piece, and one marked reassembled counts as cut.
// A tree whose root has no children writes no body: the trailer follows the header directly.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ByteReader.h"

namespace ornavel {

inline constexpr size_t kSessionRecordSize = 58;

namespace session {

inline constexpr std::string_view kMagic = "OVL2";
inline constexpr std::string_view kTrailerMagic = "OVSN";
inline constexpr std::string_view kViewMagic = "OVVW";
inline constexpr std::string_view kSourceMagic = "OVSB";
inline constexpr std::string_view kPartitionMagic = "OVPT";
inline constexpr std::string_view kPartitionListMagic = "OVPL";
inline constexpr std::string_view kPiecesMagic = "OVPC";
inline constexpr size_t kBlockMagicSize = 4;

namespace fileheader {
inline constexpr size_t kSize = 8;

inline constexpr SBytesField Magic{0, 4};  // kMagic
inline constexpr SLe16 Mode{4};            // '0' to '2' as a UTF-16 unit: the scan's mode
inline constexpr SLe16 Drive{6};           // UTF-16: the last character of the source's name
}  // namespace fileheader

// kSessionRecordSize bytes for one item, then NameLength UTF-16 units of its name.
namespace itemrecord {
inline constexpr SLe32 Reserved{0};       // 0: an in-memory value in files of other writers
inline constexpr SLe64 Size{4};           // the item's bytes
inline constexpr SLe64 Start{12};         // the item's first sector
inline constexpr SLe32 ParentLink{20};    // 0: implied by the list
inline constexpr SLe32 HasNext{24};       // not 0 when another record of the same list follows
inline constexpr SLe32 HasChildren{28};   // not 0 when the item's own list comes later
inline constexpr SLe32 FsId{32};          // the file system's number for the item
inline constexpr SLe32 ParentFsId{36};    // and for its folder
inline constexpr SLe16 CreatedDate{40};   // DOS date
inline constexpr SLe16 AccessedDate{42};  // DOS date
inline constexpr SLe16 Flags{44};         // the node's flags
inline constexpr SU8 Checked{46};         // whether the item is selected
inline constexpr SU8 ItemEnd{47};         // how a carved item's end was decided; 0 in older files
inline constexpr SLe32 NameLink{48};      // 0: the name follows the record
inline constexpr SU8 NameLength{52};      // UTF-16 units of the name
inline constexpr SU8 Reserved2{53};       // kept as read
inline constexpr SLe32 Offset{54};        // the node's signed offset
static_assert(Offset.Offset + Offset.Size == kSessionRecordSize);
}  // namespace itemrecord

// The trailer, after kTrailerMagic: a byte count, then the source's name.
namespace trailer {
inline constexpr SLe16 NameBytes{0};
}  // namespace trailer

// The view block, after kViewMagic.
namespace viewblock {
inline constexpr SU8 View{0};  // ETreeView: 0 by type or 1 by folder
}  // namespace viewblock

// The source block, after kSourceMagic: BlockBytes, then that many bytes holding the fields below
// (offsets from the byte after BlockBytes). A later version may add fields at the end; a reader
// takes the ones it knows. A Method it does not know means the block cannot be compared.
namespace sourceblock {
inline constexpr SLe16 BlockBytes{0};
inline constexpr size_t kMaxBytes = 1024;  // more is not a block we wrote

inline constexpr uint8_t kMethodSha256 = 1;  // the hashes as app/SourceBinding.h makes them
inline constexpr size_t kHashSize = 32;

inline constexpr SU8 Method{0};                          // how the hashes were made
inline constexpr SLe64 SourceBytes{1};                   // the source's size
inline constexpr SBytesField HeadHash{9, kHashSize};     // its first sectors
inline constexpr SBytesField SpreadHash{41, kHashSize};  // sectors spread over it
inline constexpr SU8 SerialBytes{73};                    // bytes of the serial; 0: none
inline constexpr size_t kSerialAt = 74;                  // the drive's serial number
inline constexpr size_t kFixedSize = kSerialAt;
}  // namespace sourceblock

// The partition block, after kPartitionMagic.
namespace partitionblock {
inline constexpr SLe32 Number{0};     // as the partition table numbers it, from 1
inline constexpr SLe64 FirstByte{4};  // from the source's first byte
inline constexpr SLe64 Bytes{12};     // the partition's length
inline constexpr size_t kSize = 20;
static_assert(Bytes.Offset + Bytes.Size == kSize);
}  // namespace partitionblock

// The partition list block, after kPartitionListMagic: Count, then Count partition blocks
// (partitionblock::kSize bytes each, without their magic).
namespace partitionlist {
inline constexpr SLe16 Count{0};
inline constexpr size_t kEntriesAt = 2;
inline constexpr size_t kMaxCount = 256;  // as many as a partition table is read for
}  // namespace partitionlist

// The pieces block, after kPiecesMagic: Count, then Count entries in the order of their items,
// each an entry header and its PieceCount pieces.
namespace piecesblock {
inline constexpr SLe32 Count{0};
inline constexpr size_t kEntriesAt = 4;
inline constexpr size_t kMaxPieces = 65536;  // more than any search puts together

namespace entry {
inline constexpr SLe32 Item{0};         // the item's record, counted from 0 in file order
inline constexpr SLe64 CutAt{4};        // CNode::CutAt
inline constexpr SLe32 PieceCount{12};  // 0: one piece
inline constexpr size_t kSize = 16;
static_assert(PieceCount.Offset + PieceCount.Size == kSize);
}  // namespace entry

namespace piece {
inline constexpr SLe64 Sector{0};
inline constexpr SLe64 Bytes{8};
inline constexpr size_t kSize = 16;
static_assert(Bytes.Offset + Bytes.Size == kSize);
}  // namespace piece
}  // namespace piecesblock

}  // namespace session
}  // namespace ornavel
