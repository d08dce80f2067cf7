// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/IsoSampleCheck.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "scan/formats/AtomWalk.h"
#include "scan/formats/FileWindow.h"
#include "scan/formats/IsoMediaLayout.h"
#include "scan/formats/IsoReassembly.h"

namespace ornavel {
namespace {

namespace box = isomedia::box;
namespace stco = isomedia::stco;
namespace stsc = isomedia::stsc;
namespace stsz = isomedia::stsz;
namespace stsd = isomedia::stsd;

constexpr uint32_t kTableSectors = 16;        // tables are read in windows this long
constexpr uint32_t kDataSectors = 2;          // enough for a sample's first bytes
constexpr uint32_t kSampleHead = 16;          // bytes of a sample's start looked at
constexpr uint64_t kLargestMoov = 64 << 20;   // larger tables are not read
constexpr uint64_t kCheckedSamples = 4096;    // per track; near a break, every one
constexpr uint32_t kTracks = 64;              // the tracks looked at
constexpr uint32_t kTopLevelBoxes = 1 << 20;  // a file of more is not checked
constexpr uint64_t kNoBadSample = UINT64_MAX;

struct SBox {
  uint64_t Start = 0;
  uint64_t Payload = 0;  // the byte after the header
  uint64_t End = 0;
  uint32_t Type = 0;
};

struct SRange {
  uint64_t First = 0;
  uint64_t End = 0;
};

struct SSample {
  uint64_t At = 0;
  uint64_t Bytes = 0;
};

// How a track's samples start, from the coding its first sample description names.
enum class ECoding {
  None,       // raw AAC, PCM and the rest: nothing certain to look for
  Avc,        // a NAL unit's length, then its header
  Hevc,       // the same with a two-byte header
  StartCode,  // MPEG-4 part 2: 00 00 01
  H263,       // a picture start code
  Jpeg,       // SOI
  ProRes,     // the frame's size, then "icpf"
  Ac3,        // the sync word 0B 77
  MpegAudio,  // a frame sync
  Png,        // the PNG signature
  Vp9,        // the frame marker
};

struct SCoding {
  ECoding Kind = ECoding::None;
  uint32_t LengthSize = 4;  // Avc, Hevc: bytes of each NAL unit's length
};

// The box at pos that fits inside [pos, limit), or nothing.
std::optional<SBox> ReadBox(CPiecedWindow& window, uint64_t pos, uint64_t limit, bool& gone) {
  if (pos >= limit || limit - pos < box::kHeader) return std::nullopt;
  const SWindowBytes bytes = window.Bytes(pos, box::kLargeHeader);
  if (bytes.Read == EWindowRead::Gone) gone = true;
  if (!bytes.Held()) return std::nullopt;
  const CByteReader reader = bytes.Reader();
  SBox found{pos, pos + box::kHeader, 0, reader.Get(box::Type)};
  uint64_t size = reader.Get(box::Size);
  if (size == box::kSizeIsLarge) {
    size = reader.Get(box::LargeSize);
    found.Payload = pos + box::kLargeHeader;
  } else if (size == box::kSizeToEnd) {
    size = limit - pos;
  }
  if (size < found.Payload - pos || size > limit - pos) return std::nullopt;
  found.End = pos + size;
  return found;
}

// The first box of the type among the boxes inside parent's payload (from `from` on).
std::optional<SBox> FindChild(CPiecedWindow& window, const SBox& parent, uint32_t type, bool& gone,
                              uint64_t from = 0) {
  for (uint64_t pos = std::max(from, parent.Payload);;) {
    const auto child = ReadBox(window, pos, parent.End, gone);
    if (!child || child->Type == type) return child;
    pos = child->End;
  }
}

// Bytes at pos of a table or a chunk, held whole; nothing when unreadable.
std::optional<CByteReader> Held(CPiecedWindow& window, uint64_t pos, uint32_t length, bool& gone) {
  const SWindowBytes bytes = window.Bytes(pos, length);
  if (bytes.Read == EWindowRead::Gone) gone = true;
  if (!bytes.Ok()) return std::nullopt;
  return bytes.Reader();
}

SCoding CodingOf(CPiecedWindow& window, const SBox& stsdBox, bool& gone) {
  SCoding coding;
  const auto entry = ReadBox(window, stsdBox.Payload + stsd::kFirstEntry, stsdBox.End, gone);
  if (!entry) return coding;
  // The NAL length width lies in the configuration box inside the visual sample entry.
  const auto lengthSize = [&](uint32_t configType, SU8 field) -> uint32_t {
    const SBox visual{entry->Start, entry->Start + stsd::kVisualEntryChildren, entry->End, 0};
    const auto config = FindChild(window, visual, configType, gone);
    if (!config) return 4;
    const auto bytes = Held(window, config->Payload, static_cast<uint32_t>(field.Offset) + 1, gone);
    return bytes ? (bytes->Get(field) & 3u) + 1 : 4;
  };
  switch (entry->Type) {
    case FourCC("avc1"):
    case FourCC("avc2"):
    case FourCC("avc3"):
    case FourCC("avc4"):
      return {ECoding::Avc, lengthSize(FourCC("avcC"), isomedia::avcc::LengthSizeMinusOne)};
    case FourCC("hvc1"):
    case FourCC("hev1"):
    case FourCC("dvh1"):
    case FourCC("dvhe"):
      return {ECoding::Hevc, lengthSize(FourCC("hvcC"), isomedia::hvcc::LengthSizeMinusOne)};
    case FourCC("mp4v"):
      return {ECoding::StartCode};
    case FourCC("s263"):
    case FourCC("h263"):
      return {ECoding::H263};
    case FourCC("jpeg"):
    case FourCC("mjpa"):
      return {ECoding::Jpeg};
    case FourCC("apch"):
    case FourCC("apcn"):
    case FourCC("apcs"):
    case FourCC("apco"):
    case FourCC("ap4h"):
    case FourCC("ap4x"):
      return {ECoding::ProRes};
    case FourCC("ac-3"):
    case FourCC("ec-3"):
      return {ECoding::Ac3};
    case FourCC(".mp3"):
      return {ECoding::MpegAudio};
    case FourCC("png "):
      return {ECoding::Png};
    case FourCC("vp09"):
      return {ECoding::Vp9};
    default:
      return coding;
  }
}

// A NAL unit's length that fits the sample, then a header with the forbidden bit clear.
bool StartsWithNalUnit(const CByteReader& head, uint64_t sampleSize, uint32_t lengthSize) {
  const uint64_t length = head.Number(0, lengthSize, EByteOrder::Big);
  return length != 0 && length <= sampleSize - lengthSize && (head.U8(lengthSize) & 0x80) == 0;
}

// Whether a chunk whose first sample is sampleSize bytes starts the way the coding's samples do.
bool StartsLikeSample(const SCoding& coding, const CByteReader& head, uint64_t sampleSize) {
  switch (coding.Kind) {
    case ECoding::None:
      return true;
    case ECoding::Avc: {
      if (sampleSize <= coding.LengthSize + 1) return true;  // too short to tell
      const uint8_t type = head.U8(coding.LengthSize) & 0x1F;
      return StartsWithNalUnit(head, sampleSize, coding.LengthSize) && type >= 1 && type <= 23;
    }
    case ECoding::Hevc: {
      if (sampleSize <= coding.LengthSize + 2) return true;
      const uint8_t type = (head.U8(coding.LengthSize) >> 1) & 0x3F;
      const bool reserved = (type >= 22 && type <= 31) || (type >= 41 && type <= 47);
      return StartsWithNalUnit(head, sampleSize, coding.LengthSize) && !reserved &&
             (head.U8(coding.LengthSize + 1) & 7) != 0;  // temporal id plus one
    }
    case ECoding::StartCode:
      return head.U8(0) == 0 && head.U8(1) == 0 && head.U8(2) == 1;
    case ECoding::H263:
      return head.U8(0) == 0 && head.U8(1) == 0 && (head.U8(2) & 0xFC) == 0x80;
    case ECoding::Jpeg:
      return head.U8(0) == 0xFF && head.U8(1) == 0xD8;
    case ECoding::ProRes:
      return head.Matches(4, "icpf");
    case ECoding::Ac3:
      return head.U8(0) == 0x0B && head.U8(1) == 0x77;
    case ECoding::MpegAudio:
      return head.U8(0) == 0xFF && (head.U8(1) & 0xE0) == 0xE0;
    case ECoding::Png:
      return head.Matches(0, "\x89PNG");
    case ECoding::Vp9:
      return head.U8(0) >> 6 == 2;
  }
  return true;
}

bool InsideOne(const std::vector<SRange>& ranges, uint64_t first, uint64_t bytes) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const SRange& r) {
    return first >= r.First && first <= r.End && bytes <= r.End - first;
  });
}

struct STrack {
  SBox Stsd, Stsc, Stsz, Stco;
  bool Offsets64 = false;
};

// A table's entry count, when that many entries fit in its box.
std::optional<uint32_t> EntryCount(CPiecedWindow& window, const SBox& table, SBe32 countField,
                                   size_t entriesAt, uint32_t entryBytes, bool& gone) {
  const auto fields = Held(window, table.Payload, static_cast<uint32_t>(entriesAt), gone);
  if (!fields) return std::nullopt;
  const uint32_t count = fields->Get(countField);
  const uint64_t room = table.End - table.Payload;
  if (room < entriesAt || uint64_t{count} * entryBytes > room - entriesAt) return std::nullopt;
  return count;
}

// The offset of the track's first sample that lies outside every mdat or does not start as the
// coding's samples do (kCheckedSamples are looked at, spread over the track, and every one
// between the last good and the first bad); kNoBadSample when none; nothing when the tables
// cannot be read or disagree.
std::optional<uint64_t> FirstBadSample(const CStorageMedia& source,
                                       std::span<const SIsoPiece> pieces, const STrack& track,
                                       const SCoding& coding, const std::vector<SRange>& mdats,
                                       bool& gone) {
  CPiecedWindow offsets(source, pieces, kTableSectors);
  CPiecedWindow runs(source, pieces, kTableSectors);
  CPiecedWindow sizes(source, pieces, kTableSectors);
  CPiecedWindow data(source, pieces, kDataSectors);
  if (!offsets.Usable() || !runs.Usable() || !sizes.Usable() || !data.Usable()) return std::nullopt;
  const uint32_t offsetBytes = track.Offsets64 ? stco::kEntryBytes64 : stco::kEntryBytes;
  const auto chunks =
      EntryCount(offsets, track.Stco, stco::EntryCount, stco::kEntries, offsetBytes, gone);
  const auto runCount =
      EntryCount(runs, track.Stsc, stsc::EntryCount, stsc::kEntries, stsc::kEntryBytes, gone);
  const auto sizeFields = Held(sizes, track.Stsz.Payload, stsz::kEntries, gone);
  if (!chunks || !runCount || !sizeFields) return std::nullopt;
  const uint32_t commonSize = sizeFields->Get(stsz::SampleSize);
  const uint64_t samples = sizeFields->Get(stsz::SampleCount);
  const uint64_t sizeRoom = track.Stsz.End - track.Stsz.Payload - stsz::kEntries;
  if (commonSize == 0 && samples * stsz::kEntryBytes > sizeRoom) return std::nullopt;

  const uint64_t runsAt = track.Stsc.Payload + stsc::kEntries;
  const uint64_t offsetsAt = track.Stco.Payload + stco::kEntries;
  const uint64_t sizesAt = track.Stsz.Payload + stsz::kEntries;
  const uint64_t stride = std::max<uint64_t>(1, samples / kCheckedSamples);
  // The samples since the last one looked at. When the next looked at is bad, these are too,
  // from the first that is: the break is found to the sample.
  std::vector<SSample> passed;
  const auto looksRight = [&](const SSample& at) -> std::optional<bool> {
    const SWindowBytes head = data.Bytes(at.At, kSampleHead);
    if (head.Read == EWindowRead::Gone) gone = true;
    if (gone) return std::nullopt;
    // An unreadable stretch is not another file's data: it is passed unjudged.
    return !head.Ok() || StartsLikeSample(coding, head.Reader(), at.Bytes);
  };
  const auto firstBadOf = [&](std::vector<SSample>& list) -> std::optional<uint64_t> {
    if (list.empty()) return kNoBadSample;
    const auto last = looksRight(list.back());
    if (!last) return std::nullopt;
    if (!*last) {
      for (const SSample& at : list) {
        const auto right = looksRight(at);
        if (!right) return std::nullopt;
        if (!*right) return at.At;
      }
    }
    list.clear();
    return kNoBadSample;
  };
  uint32_t nextRun = 0;
  uint64_t nextRunChunk = 0;  // numbered from 1; 0 reads the first run's
  uint64_t perChunk = 0;
  uint64_t sample = 0;
  for (uint32_t chunk = 0; chunk < *chunks; ++chunk) {
    while (nextRun < *runCount) {
      const auto run =
          Held(runs, runsAt + uint64_t{nextRun} * stsc::kEntryBytes, stsc::kEntryBytes, gone);
      if (!run) return std::nullopt;
      nextRunChunk = run->Get(stsc::FirstChunk);
      if (nextRunChunk > uint64_t{chunk} + 1) break;
      perChunk = run->Get(stsc::SamplesPerChunk);
      ++nextRun;
    }
    if (perChunk == 0 || perChunk > samples - sample) return std::nullopt;
    const auto entry = Held(offsets, offsetsAt + uint64_t{chunk} * offsetBytes, offsetBytes, gone);
    if (!entry) return std::nullopt;
    const uint64_t offset = track.Offsets64 ? entry->Get(stco::Offset64) : entry->Get(stco::Offset);
    if (commonSize != 0 && coding.Kind == ECoding::None) {
      // Samples of one size with nothing to look for (PCM): the chunk must lie inside an mdat.
      if (!InsideOne(mdats, offset, uint64_t{commonSize} * perChunk)) return offset;
      sample += perChunk;
      continue;
    }
    uint64_t pos = offset;
    for (const uint64_t end = sample + perChunk; sample < end; ++sample) {
      uint64_t bytes = commonSize;
      if (commonSize == 0) {
        const auto size =
            Held(sizes, sizesAt + sample * stsz::kEntryBytes, stsz::kEntryBytes, gone);
        if (!size) return std::nullopt;
        bytes = size->Get(stsz::EntrySize);
      }
      if (!InsideOne(mdats, pos, bytes)) return pos;
      if (coding.Kind != ECoding::None && bytes != 0) {
        passed.push_back({pos, bytes});
        if (sample % stride == 0) {
          const auto bad = firstBadOf(passed);
          if (!bad || *bad != kNoBadSample) return bad;
        }
      }
      pos += bytes;
    }
  }
  return firstBadOf(passed);
}

// The sample tables of a trak box; nothing when one is missing.
std::optional<STrack> TrackTables(CPiecedWindow& window, const SBox& trak, bool& gone) {
  const auto mdia = FindChild(window, trak, FourCC("mdia"), gone);
  const auto minf = mdia ? FindChild(window, *mdia, FourCC("minf"), gone) : std::nullopt;
  const auto stbl = minf ? FindChild(window, *minf, FourCC("stbl"), gone) : std::nullopt;
  if (!stbl) return std::nullopt;
  const auto stsdBox = FindChild(window, *stbl, FourCC("stsd"), gone);
  const auto stscBox = FindChild(window, *stbl, FourCC("stsc"), gone);
  const auto stszBox = FindChild(window, *stbl, FourCC("stsz"), gone);
  auto stcoBox = FindChild(window, *stbl, FourCC("stco"), gone);
  const bool large = !stcoBox;
  if (large) stcoBox = FindChild(window, *stbl, FourCC("co64"), gone);
  if (!stsdBox || !stscBox || !stszBox || !stcoBox) return std::nullopt;
  return STrack{*stsdBox, *stscBox, *stszBox, *stcoBox, large};
}

}  // namespace

CPiecedWindow::CPiecedWindow(const CStorageMedia& source, std::span<const SIsoPiece> pieces,
                             uint32_t sectors)
    : Pieces(pieces.begin(), pieces.end()) {
  const uint32_t ss = UsableSectorSize(source);
  for (const SIsoPiece& piece : Pieces)
    Windows.push_back(std::make_unique<CFileWindow>(source, ss ? piece.Byte / ss : 0, sectors));
}

bool CPiecedWindow::Usable() const {
  return !Windows.empty() &&
         std::all_of(Windows.begin(), Windows.end(), [](const auto& w) { return w->Usable(); });
}

uint64_t CPiecedWindow::Limit() const {
  const CFileWindow& last = *Windows.back();
  const uint64_t lead = Pieces.back().Byte % last.SectorSize();
  return last.Limit() > lead ? Pieces.back().Logical + (last.Limit() - lead) : 0;
}

size_t CPiecedWindow::PieceAt(uint64_t pos) const {
  size_t i = 0;
  while (i + 1 < Pieces.size() && Pieces[i + 1].Logical <= pos)
    ++i;
  return i;
}

SWindowBytes CPiecedWindow::Bytes(uint64_t pos, uint32_t length) {
  const size_t i = PieceAt(pos);
  const auto local = [&](size_t piece, uint64_t at) {
    return at - Pieces[piece].Logical + Pieces[piece].Byte % Windows[piece]->SectorSize();
  };
  if (i + 1 == Pieces.size() || pos + length <= Pieces[i + 1].Logical)
    return Windows[i]->Bytes(local(i, pos), length);
  // Across the piece's end: the bytes of each piece in turn, the worst read for all.
  Joined.clear();
  EWindowRead read = EWindowRead::Ok;
  for (size_t piece = i; Joined.size() < length; ++piece) {
    const uint64_t at = pos + Joined.size();
    const uint64_t end = piece + 1 < Pieces.size()
                             ? std::min(pos + length, Pieces[piece + 1].Logical)
                             : pos + length;
    const auto count = static_cast<uint32_t>(end - at);
    const SWindowBytes part = Windows[piece]->Bytes(local(piece, at), count);
    if (!part.Held()) return part;
    if (part.Read != EWindowRead::Ok) read = part.Read;
    Joined.insert(Joined.end(), part.Bytes.begin(), part.Bytes.begin() + count);
  }
  return {read, Joined};
}

std::vector<SIsoTopBox> IsoTopLevelBoxes(CPiecedWindow& window, uint64_t limit, bool& gone) {
  std::vector<SIsoTopBox> boxes;
  for (uint64_t pos = 0; boxes.size() < kTopLevelBoxes;) {
    const auto top = ReadBox(window, pos, limit, gone);
    if (!top || !IsKnownAtom(top->Type, EAtomSet::QuickTime)) break;
    boxes.push_back({top->Start, top->End, top->Type});
    pos = top->End;
  }
  return boxes;
}

SDataCheck CheckIsoSamples(const CStorageMedia& source, uint64_t startSector, uint64_t size) {
  const uint32_t ss = UsableSectorSize(source);
  const SIsoPiece whole{0, startSector * ss};
  return CheckIsoSamples(source, std::span(&whole, 1), size);
}

SDataCheck CheckIsoSamples(const CStorageMedia& source, std::span<const SIsoPiece> pieces,
                           uint64_t size) {
  constexpr SDataCheck kUnchecked{false, 0};
  CPiecedWindow window(source, pieces, kTableSectors);
  if (!window.Usable()) return kUnchecked;
  size = std::min(size, window.Limit());
  bool gone = false;
  std::vector<SRange> mdats;
  std::optional<SBox> moov;
  bool fragments = false;
  uint32_t boxes = 0;
  for (uint64_t pos = 0;;) {
    const auto top = ReadBox(window, pos, size, gone);
    if (!top) break;
    if (++boxes > kTopLevelBoxes) return kUnchecked;
    if (top->Type == FourCC("mdat")) mdats.push_back({top->Payload, top->End});
    if (top->Type == FourCC("moov") && !moov) moov = top;
    if (top->Type == FourCC("moof")) fragments = true;
    pos = top->End;
  }
  if (gone || !moov || moov->End - moov->Payload > kLargestMoov) return kUnchecked;
  // Samples described fragment by fragment are not in moov's tables.
  if (fragments || FindChild(window, *moov, FourCC("mvex"), gone)) return {!gone, 0};

  uint64_t firstBad = kNoBadSample;
  uint32_t tracks = 0;
  for (auto trak = FindChild(window, *moov, FourCC("trak"), gone); trak && tracks < kTracks;
       trak = FindChild(window, *moov, FourCC("trak"), gone, trak->End), ++tracks) {
    const auto track = TrackTables(window, *trak, gone);
    if (!track) return kUnchecked;
    const SCoding coding = CodingOf(window, track->Stsd, gone);
    const auto bad = FirstBadSample(source, pieces, *track, coding, mdats, gone);
    if (!bad || gone) return kUnchecked;
    firstBad = std::min(firstBad, *bad);
  }
  if (gone) return kUnchecked;
  if (firstBad != kNoBadSample) return {false, std::min(firstBad, size)};
  return {};
}

SItemCheck IsoSamplesWholeAt(const CStorageMedia& source, uint64_t startSector, uint64_t size) {
  SItemCheck answer = CheckIsoSamples(source, startSector, size).Answer();
  if (answer.End == EItemEnd::Cut) answer.Continue = &SearchIsoContinuation;
  return answer;
}

}  // namespace ornavel
