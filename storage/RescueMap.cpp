// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/RescueMap.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/OutputFiles.h"

namespace ornavel {
namespace {

// ddrescue keeps positions in a signed 64-bit integer: nothing past it is a position.
constexpr uint64_t kMaxPosition = INT64_MAX;
// A mapfile is short text; one of more than this is no map.
constexpr uintmax_t kMaxMapFileBytes = 64u << 20;
// The leading '#' makes this a comment to a reader that skips comments; Parse looks for the tag
// before it strips them.
constexpr const char* kSourceTag = "# ornavel-source";

// Parse casts an accepted character straight to ERescue, and Text casts it back, so this list has
// to agree with the enumerators.
bool IsBlockStatus(char c) {
  return c == '?' || c == '*' || c == '/' || c == '-' || c == '+';
}
// 'F' and 'G' are accepted here but not stored: Parse turns both into EPhase::Copying.
bool IsPhase(char c) {
  return c == '?' || c == '*' || c == '/' || c == '-' || c == 'F' || c == 'G' || c == '+';
}

// An integer written as C++ writes constants: decimal, 0x hexadecimal, or 0 octal.
bool ParseNumber(const std::string& word, uint64_t& out, bool decimalOnly = false) {
  // Signs are refused, and out is written only on success, so a caller's default survives a
  // failure.
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  int base = 10;
  size_t at = 0;
  // A lone "0" stays decimal. "010" gives 8, or 10 with decimalOnly, and "08" is refused because 8
  // is no octal digit.
  if (!decimalOnly && word.size() > 1 && word[0] == '0') {
    if (word[1] == 'x' || word[1] == 'X') {
      base = 16;
      at = 2;
    } else {
      base = 8;
      at = 1;
    }
  }
  // Catches "0x" with no digits after it.
  if (at >= word.size()) return false;
  uint64_t value = 0;
  for (; at < word.size(); ++at) {
    const char c = word[at];
    // 99 lies above every base, so a character that is no digit fails the same test as a digit too
    // large for the base.
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) return false;
    // Tests before multiplying, so value never passes kMaxPosition. In decimal, 922337203685477580
    // may still take a 7, reaching the maximum exactly, but not an 8.
    if (value > (kMaxPosition - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
      return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  out = value;
  return true;
}

// The words of a line before its comment ('#' at its start or after whitespace).
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // Runs one step past the end, where a made-up space closes the last word.
  for (size_t i = 0; i <= line.size(); ++i) {
    const char c = i < line.size() ? line[i] : ' ';
    // A '#' inside a word is kept as part of it; only one that would begin a word starts the
    // comment.
    if (c == '#' && word.empty()) break;
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// "# ornavel-source bytes=N sector=512 head=HEX image=exact|header"
bool ParseSourceLine(const std::string& line, SRescueSource& source) {
  // The caller has already matched the tag at the start of the line, so the cut is within its
  // length.
  std::istringstream in(line.substr(std::string(kSourceTag).size()));
  std::string field;
  bool bytes = false, sector = false, image = false;
  // Fields may come in any order, but an unknown key or a bad value refuses the line. When a key
  // is repeated, the last value holds.
  while (in >> field) {
    const size_t eq = field.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    uint64_t number = 0;
    if (key == "bytes" && ParseNumber(value, number, true)) {
      source.Bytes = number;
      bytes = true;
    } else if (key == "sector" && ParseNumber(value, number, true) && number > 0 &&
               number <= 65536) {
      source.SectorBytes = static_cast<uint32_t>(number);
      sector = true;
    } else if (key == "head" && value.size() <= 128 &&
               value.find_first_not_of("0123456789abcdef") == std::string::npos) {
      source.HeadHash = value;
    } else if (key == "image" && (value == "exact" || value == "header")) {
      source.Exact = value == "exact";
      image = true;
    } else {
      return false;
    }
  }
  // The head field is optional; Text leaves it out when the hash is empty.
  return bytes && sector && image;
}

std::string Hex(uint64_t value) {
  char text[24];
  // Pads to at least eight digits, so 4096 becomes 0x00001000, and larger values grow wider.
  // ParseNumber reads the result back as hexadecimal.
  std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
  return text;
}

}  // namespace

// Blocks_ covers 0 to Bytes_ without gaps, in order, and neighbours differ in status. The other
// methods rely on this; a map of zero bytes has no blocks.
CRescueMap::CRescueMap(uint64_t bytes) : Bytes_(bytes) {
  if (bytes > 0) Blocks_.push_back({0, bytes, ERescue::NonTried});
}

size_t CRescueMap::IndexAt(uint64_t pos) const {
  // Finds the first block starting after pos; the one before it holds pos. With blocks at 0, 20
  // and 50, position 30 finds the third and returns index 1. Blocks_ must not be empty, or the
  // subtraction wraps.
  auto it = std::upper_bound(Blocks_.begin(), Blocks_.end(), pos,
                             [](uint64_t p, const SBlock& b) { return p < b.Pos; });
  return static_cast<size_t>(it - Blocks_.begin()) - 1;
}

// The map must hold at least one block; a position at or past the end gets the last block's
// status.
ERescue CRescueMap::StatusAt(uint64_t pos) const {
  return Blocks_[IndexAt(pos)].Status;
}

void CRescueMap::Join(size_t index) {
  // The following block is merged first, because merging into the previous one removes the block
  // at index and shifts those after it.
  if (index + 1 < Blocks_.size() && Blocks_[index + 1].Status == Blocks_[index].Status) {
    Blocks_[index].Size += Blocks_[index + 1].Size;
    Blocks_.erase(Blocks_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  }
  if (index > 0 && Blocks_[index - 1].Status == Blocks_[index].Status) {
    Blocks_[index - 1].Size += Blocks_[index].Size;
    Blocks_.erase(Blocks_.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

void CRescueMap::Mark(uint64_t pos, uint64_t size, ERescue status) {
  if (size == 0 || pos >= Bytes_) return;
  // Clipped against what remains after pos, so the sum below cannot overflow.
  size = std::min(size, Bytes_ - pos);
  const uint64_t end = pos + size;
  // Split at both ends, so that whole blocks lie inside [pos, end).
  for (const uint64_t cut : {pos, end}) {
    // A cut at the end of the map needs no split, as the last block ends there.
    if (cut >= Bytes_) continue;
    const size_t i = IndexAt(cut);
    SBlock& block = Blocks_[i];
    if (block.Pos == cut) continue;
    // The tail is copied out before the insertion, which can move the blocks and leave the
    // reference invalid.
    const SBlock tail{cut, block.End() - cut, block.Status};
    block.Size = cut - block.Pos;
    Blocks_.insert(Blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
  }
  // Both ends are now block borders. Marking 30 bytes at 20 in one block of 100 has left blocks of
  // 20, 30 and 50 bytes, and the middle one is replaced.
  const size_t first = IndexAt(pos);
  size_t last = first;
  while (last < Blocks_.size() && Blocks_[last].Pos < end)
    ++last;
  // The first covered block is kept and overwritten to span the whole area; the rest go.
  Blocks_.erase(Blocks_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                Blocks_.begin() + static_cast<std::ptrdiff_t>(last));
  Blocks_[first] = {pos, size, status};
  // Only the borders of the new block can now have equal statuses on both sides, so joining there
  // is enough.
  Join(first);
}

std::optional<CRescueMap::SBlock> CRescueMap::Next(ERescue status, uint64_t pos,
                                                   bool backwards) const {
  if (Blocks_.empty()) return std::nullopt;
  if (!backwards) {
    if (pos >= Bytes_) return std::nullopt;
    // The search begins with the block holding pos, so the block returned can start before pos; it
    // is not trimmed.
    for (size_t i = IndexAt(pos); i < Blocks_.size(); ++i)
      if (Blocks_[i].Status == status) return Blocks_[i];
    return std::nullopt;
  }
  if (pos == 0) return std::nullopt;
  // Going backwards, pos itself is excluded: the search starts at the block holding the byte
  // before it. The index is tested before it is lowered, so block 0 is looked at too.
  for (size_t i = IndexAt(std::min(pos, Bytes_) - 1) + 1; i-- > 0;)
    if (Blocks_[i].Status == status) return Blocks_[i];
  return std::nullopt;
}

uint64_t CRescueMap::BytesOf(ERescue status) const {
  uint64_t bytes = 0;
  for (const SBlock& block : Blocks_)
    if (block.Status == status) bytes += block.Size;
  return bytes;
}

// Neighbours of equal status are always joined, so each matching block is a separate area.
size_t CRescueMap::AreasOf(ERescue status) const {
  return static_cast<size_t>(std::count_if(Blocks_.begin(), Blocks_.end(),
                                           [&](const SBlock& b) { return b.Status == status; }));
}

std::string CRescueMap::Text(const std::string& commandLine) const {
  std::string text = "# Mapfile. Created by Ornavel\n# Command line: " + commandLine + "\n";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  text += std::string("# Current time: ") + when + "\n";
  if (Source) {
    text += std::string(kSourceTag) + " bytes=" + std::to_string(Source->Bytes) +
            " sector=" + std::to_string(Source->SectorBytes);
    if (!Source->HeadHash.empty()) text += " head=" + Source->HeadHash;
    text += std::string(" image=") + (Source->Exact ? "exact" : "header") + "\n";
  }
  text += "# current_pos  current_status  current_pass\n";
  // The status line has to precede the blocks, since Parse takes the first line with words as the
  // status line.
  text += Hex(CurrentPos) + "     " + static_cast<char>(Phase) + "               " +
          std::to_string(Pass) + "\n";
  text += "#      pos        size  status\n";
  for (const SBlock& block : Blocks_)
    text += Hex(block.Pos) + "  " + Hex(block.Size) + "  " + static_cast<char>(block.Status) + "\n";
  return text;
}

bool CRescueMap::Parse(const std::string& text, std::string& why) {
  // Everything is read into a separate map and moved over at the end, so a refused text leaves
  // this one as it was.
  CRescueMap map;
  bool statusLine = false;
  size_t lineNumber = 0;
  std::istringstream in(text);
  std::string line;
  auto refuse = [&](const std::string& what) {
    why = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.rfind(kSourceTag, 0) == 0) {
      SRescueSource source;
      if (!ParseSourceLine(line, source)) return refuse("the source line is damaged");
      map.Source = source;
      continue;
    }
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (!statusLine) {
      // current_pos current_status [current_pass]: older versions have no pass.
      uint64_t pos = 0, pass = 1;
      // A missing pass stays 1; a given one must be from 1 to 1000.
      if (words.size() < 2 || words.size() > 3 || !ParseNumber(words[0], pos) ||
          words[1].size() != 1 || !IsPhase(words[1][0]) ||
          (words.size() == 3 && (!ParseNumber(words[2], pass, true) || pass == 0 || pass > 1000)))
        return refuse("not a status line (position, status, pass)");
      map.CurrentPos = pos;
      // Filling and generating are ddrescuelog's and ddrescue's other modes: copying goes on.
      const char phase = words[1][0];
      map.Phase = phase == 'F' || phase == 'G' ? EPhase::Copying : static_cast<EPhase>(phase);
      map.Pass = static_cast<uint32_t>(pass);
      statusLine = true;
      continue;
    }
    uint64_t pos = 0, size = 0;
    if (words.size() != 3 || !ParseNumber(words[0], pos) || !ParseNumber(words[1], size) ||
        words[2].size() != 1 || !IsBlockStatus(words[2][0]))
      return refuse("not a block (position, size, status)");
    if (size == 0) return refuse("a block of no bytes");
    // Written as a subtraction so that it cannot overflow; ParseNumber has kept pos within
    // kMaxPosition.
    if (size > kMaxPosition - pos) return refuse("a block ending past the largest position");
    // Together with the next test this forces each block to start where the last ended: after 4096
    // bytes only position 4096 passes.
    if (pos < map.Bytes_) return refuse("a block overlapping the one before");
    if (pos > map.Bytes_) return refuse("a gap before this block");
    if (map.Blocks_.size() >= kMaxRescueBlocks) return refuse("more blocks than any rescue has");
    const auto status = static_cast<ERescue>(words[2][0]);
    // A text may split an area into several blocks of one status; they are joined here to keep
    // neighbours different.
    if (!map.Blocks_.empty() && map.Blocks_.back().Status == status)
      map.Blocks_.back().Size += size;
    else
      map.Blocks_.push_back({pos, size, status});
    map.Bytes_ = pos + size;
  }
  if (!statusLine) {
    lineNumber = 0;
    return refuse("no status line: this is no mapfile");
  }
  *this = std::move(map);
  return true;
}

bool CRescueMap::FitTo(uint64_t bytes, std::string& why) {
  // A longer map is refused unchanged; a shorter one is extended below. Fitting 1000 bytes to 1500
  // adds 500 as NonTried.
  if (Bytes_ > bytes) {
    why = "the map describes " + std::to_string(Bytes_) + " bytes, but the source holds " +
          std::to_string(bytes);
    return false;
  }
  if (Bytes_ < bytes) {
    if (!Blocks_.empty() && Blocks_.back().Status == ERescue::NonTried)
      Blocks_.back().Size += bytes - Bytes_;
    else
      Blocks_.push_back({Bytes_, bytes - Bytes_, ERescue::NonTried});
    Bytes_ = bytes;
  }
  // Parse does not compare the position with the blocks, so one past the end is reset here.
  if (CurrentPos > Bytes_) CurrentPos = 0;
  return true;
}

bool ReadRescueMap(const std::filesystem::path& path, CRescueMap& map, std::string& why) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  // The size is tested before the whole file is loaded into memory.
  if (size > kMaxMapFileBytes) {
    why = "it is far larger than any mapfile";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // A stream that failed to open is neither good nor at its end, so it is reported here instead of
  // being parsed as empty text.
  if (!in.good() && !in.eof()) {
    why = "it cannot be read";
    return false;
  }
  return map.Parse(text, why);
}

int WriteRescueMap(const std::filesystem::path& path, const CRescueMap& map,
                   const std::string& commandLine) {
  const std::string text = map.Text(commandLine);
  return WriteWholeFile(path, text.data(), text.size(), EReplace::Entry);
}

std::filesystem::path RescueMapPath(const std::filesystem::path& image) {
  std::filesystem::path map = image;
  // Appends to the full name and keeps its extension: disk.img gives disk.img.map.
  map += ".map";
  return map;
}

}  // namespace ornavel
