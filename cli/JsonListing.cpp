// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JsonListing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/NameText.h"
#include "tree/ItemPieces.h"
#include "tree/Node.h"

namespace ornavel {
namespace {

// dump() in its default strict mode throws type_error on bytes that are not UTF-8, so the dump is
// the test and its text is thrown away.
bool IsUtf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

// Two digits a byte, high half first: 0xE9 becomes "e9". The unsigned char keeps bytes above 127
// from becoming negative indexes.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// A FAT date (days, local time without a zone) in ISO 8601; empty when none was recorded.
std::string IsoDate(uint16_t date) {
  if (date == 0) return {};
  char text[16];
  // Seven bits of years since 1980, four of month, five of day: 0x5A21 gives 45, 1 and 1, so
  // "2025-01-01".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31);
  return text;
}

// The part after the last dot, in capitals: "a.tar.gz" gives "GZ", while "README" and "name." give
// an empty type. Only ASCII letters change, whatever the locale.
std::string TypeOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return {};
  std::string type = name.substr(dot + 1);
  for (char& c : type)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return type;
}

}  // namespace

void PrintJsonLine(const nlohmann::json& value) {
  // With the replace handler a name that is not UTF-8 is still printed; the default one would
  // throw here.
  std::printf("%s\n", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void AddText(nlohmann::json& object, const std::string& key, const std::string& text) {
  if (IsUtf8(text)) {
    object[key] = text;
    return;
  }
  object[key] = text;  // dumped with U+FFFD for the bytes that are not UTF-8
  // For a name of the byte E9 and ".txt", path_hex is "e92e747874", from which a reader can
  // restore the exact name.
  object[key + "_hex"] = Hex(text);
}

nlohmann::json CarvedItemJson(const CNode& node, const std::string& path, uint32_t sectorBytes,
                              const CSpaceMap* space) {
  nlohmann::json item;
  AddText(item, "path", path);
  item["type"] = TypeOf(node.Name);
  item["size"] = node.Size;
  item["sector"] = node.Start;
  item["offset"] = node.Offset;
  // The sectors its bytes lie in, one entry per piece (one for an item stored in one piece).
  nlohmann::json pieces = nlohmann::json::array();
  for (const SItemPiece& piece : PiecesOf(node))
    pieces.push_back({{"sector", piece.Sector}, {"len", piece.Bytes}});
  item["pieces"] = std::move(pieces);
  // Pieces are given in sectors and can be listed without the source; byte runs are added only
  // when ItemStretches can work them out.
  if (const auto stretches = ItemStretches(node, sectorBytes)) {
    nlohmann::json runs = nlohmann::json::array();
    for (const SItemStretch& stretch : *stretches)
      runs.push_back({{"img_offset", stretch.SourceByte}, {"len", stretch.Bytes}});
    item["byte_runs"] = std::move(runs);
  }
  item["completeness"] = ItemEndText(node.End);
  if (node.CutAt != 0) item["cut_at"] = node.CutAt;
  if (space) AddText(item, "lies_in", space->Describe(node.Start));
  return item;
}

void PrintItemsJson(const CRecovery& recovery, const SItemFilter& filter, const CSpaceMap* space) {
  const CNode* root = recovery.Tree.Root();
  if (!root) return;
  const bool carved = !ReadsFileSystem(recovery.Mode);
  // The byte runs need the source's sector size: a session shown without its source has
  // only the sector numbers.
  const uint32_t sectorBytes = recovery.Source ? recovery.Source->BytesPerSector : 0;
  // Iterative, each folder's path kept beside its children: the nesting can be deep.
  std::vector<std::pair<const CNode*, std::string>> pending;
  if (root->FirstChild) pending.emplace_back(root->FirstChild, std::string());
  while (!pending.empty()) {
    // Copied out, since pop_back destroys the entry. The sibling is pushed before the first child,
    // so the child is popped first and a folder's contents come before its next sibling.
    auto [node, folder] = pending.back();
    pending.pop_back();
    if (node->Next) pending.emplace_back(node->Next, folder);
    const std::string path = folder.empty() ? node->Name : folder + "/" + node->Name;
    if (node->IsFolder()) {
      // Folders get no line of their own and are not put to the filter; they only lengthen the
      // path, "Docs" and "a.txt" giving "Docs/a.txt".
      if (node->FirstChild) pending.emplace_back(node->FirstChild, path);
      continue;
    }
    if (!filter.Keeps(*node)) continue;
    if (carved) {
      PrintJsonLine(CarvedItemJson(*node, path, sectorBytes, space));
      continue;
    }
    nlohmann::json item;
    AddText(item, "path", path);
    item["type"] = TypeOf(node->Name);
    item["size"] = node->Size;
    item["state"] = (node->Flags & kNodeLive) ? "existing" : "deleted";
    if (node->Flags & kNodeOverwritten) {
      CLogicalDisk* reader = recovery.ReaderOf(*node);
      // Without a reader the key is still written, with an empty text, so the overwriting itself
      // is not lost.
      AddText(item, "overwritten_by", reader ? reader->OverwrittenBy(*node) : std::string());
    }
    if (const std::string created = IsoDate(node->CreatedDate); !created.empty())
      item["created"] = created;
    if (const std::string accessed = IsoDate(node->AccessedDate); !accessed.empty())
      item["accessed"] = accessed;
    PrintJsonLine(item);
  }
}

}  // namespace ornavel
