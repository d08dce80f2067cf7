// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rescue map of a disk image: which bytes of the source were read, failed, or were not tried
// yet, kept beside the image as NAME.map in GNU ddrescue's mapfile format, so ddrescue's tools and
// map viewers read it and a rescue begun with either program can be continued with the other.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ornavel {

// A block's state, as the mapfile writes it.
enum class ERescue : char {
  NonTried = '?',
  NonTrimmed = '*',
  NonScraped = '/',
  BadSector = '-',
  Finished = '+',
};

// What the rescue is doing, the status line's character.
enum class EPhase : char {
  Copying = '?',
  Trimming = '*',
  Scraping = '/',
  Retrying = '-',
  Done = '+',
};

// What this program adds as a comment line (which ddrescue skips): the source it was read from,
// so that a drive reconnected under another name is recognised, and how the image is laid out.
struct SRescueSource {
  uint64_t Bytes = 0;
  uint32_t SectorBytes = 0;
  std::string HeadHash;  // of the source's first bytes (kRescueHeadBytes), hex; empty: not read
  bool Exact = false;    // the image is the source bit for bit; else sector 0 holds the header
  bool operator==(const SRescueSource&) const = default;
};

inline constexpr uint64_t kRescueHeadBytes = 64 << 10;
// A map longer than this many blocks is refused as hostile: no real rescue gets near it.
inline constexpr size_t kMaxRescueBlocks = 1'000'000;

class CRescueMap {
 public:
  struct SBlock {
    uint64_t Pos = 0;
    uint64_t Size = 0;
    ERescue Status = ERescue::NonTried;
    uint64_t End() const { return Pos + Size; }
    bool operator==(const SBlock&) const = default;
  };

  // A map of bytes bytes, all non-tried.
  explicit CRescueMap(uint64_t bytes = 0);

  uint64_t Bytes() const { return Bytes_; }
  const std::vector<SBlock>& Blocks() const { return Blocks_; }
  // Marks [pos, pos + size) (inside the map), joining neighbours of one status.
  void Mark(uint64_t pos, uint64_t size, ERescue status);
  // The status of the byte at pos (inside the map).
  ERescue StatusAt(uint64_t pos) const;
  // The first block of that status ending after pos, or the last one starting before pos when
  // backwards; nullopt when there is none.
  std::optional<SBlock> Next(ERescue status, uint64_t pos, bool backwards) const;
  // Bytes of that status.
  uint64_t BytesOf(ERescue status) const;
  // Blocks of that status.
  size_t AreasOf(ERescue status) const;

  // The status line.
  uint64_t CurrentPos = 0;
  EPhase Phase = EPhase::Copying;
  uint32_t Pass = 1;
  std::optional<SRescueSource> Source;

  // The mapfile's text.
  std::string Text(const std::string& commandLine) const;
  // Reads a mapfile's text: false with why (and the line) on anything but a well-formed map
  // whose blocks run from 0 without gap or overlap.
  bool Parse(const std::string& text, std::string& why);
  // Makes the map cover bytes: a map of a shorter rescue domain is non-tried to there; false with
  // why for one reaching past them (made of a larger source).
  bool FitTo(uint64_t bytes, std::string& why);

  bool operator==(const CRescueMap& other) const = default;

 private:
  size_t IndexAt(uint64_t pos) const;
  void Join(size_t index);

  uint64_t Bytes_ = 0;
  std::vector<SBlock> Blocks_;
};

// Reads the map at path; false with why (the system's word, or what is wrong in it).
bool ReadRescueMap(const std::filesystem::path& path, CRescueMap& map, std::string& why);
// Writes it whole in place of the old one (written under no name, then named): 0 or the errno.
int WriteRescueMap(const std::filesystem::path& path, const CRescueMap& map,
                   const std::string& commandLine);

// The map beside an image: the image's name with ".map" added.
std::filesystem::path RescueMapPath(const std::filesystem::path& image);

}  // namespace ornavel
