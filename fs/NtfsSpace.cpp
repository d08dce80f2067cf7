// SPDX-License-Identifier: GPL-3.0-or-later
// The allocation of an NTFS volume: $Bitmap (MFT record 6, one bit per cluster) and the clusters
// of the live files, from the unnamed $DATA runs of every record in use. Only the clusters the
// source holds are mapped, and MFT runs that overlap or leave the volume are not read.

#include <algorithm>
#include <unordered_map>

#include "fs/DataRuns.h"
#include "fs/NtfsLayout.h"
#include "fs/NtfsRecords.h"
#include "fs/VolumeSpace.h"

namespace ornavel {
namespace {

constexpr uint32_t kBitmapRecord = 6;
constexpr uint32_t kRootRecord = 5;
// Records are read this many at a time while the live files are listed.
constexpr uint32_t kRecordsPerRead = 256;
// Deeper paths than this are cut: a damaged parent chain must not walk forever.
constexpr int kDeepestPath = 256;
// NTFS clusters are at most 2 MiB.
constexpr uint64_t kLargestClusterBytes = uint64_t{2} << 20;

class CNtfsSpaceReader {
 public:
  CNtfsSpaceReader(const CStorageMedia& source, SVolumeSpace& space, const SMapWork& work)
      : Source(source), Space(space), Work(work) {}

  bool TakeBoot(const uint8_t* bootSector);
  // The MFT's own runs from record 0, or from its mirror.
  bool ReadMftRuns();
  bool ReadBitmap();
  void WalkLiveFiles();

 private:
  // length bytes at offset in the stream the runs describe, handed to onPiece a piece at a time
  // with their place in the stream; holes read as zeros. False when a run lies outside the
  // volume, the runs end first, a read fails or the run is stopped.
  bool ReadStream(const CRunList& runs, uint64_t offset, uint64_t length,
                  const std::function<void(std::span<const uint8_t>, uint64_t)>& onPiece) const;
  // The same into out, for what is read whole (records).
  bool ReadStream(const CRunList& runs, uint64_t offset, size_t length,
                  std::vector<uint8_t>& out) const;
  bool ReadRecord(uint32_t number, std::vector<uint8_t>& record) const;

  const CStorageMedia& Source;
  SVolumeSpace& Space;
  const SMapWork& Work;
  uint32_t SectorBytes = 0;
  uint64_t Clusters = 0;
  uint64_t MftCluster = 0;
  uint64_t MirrorCluster = 0;
  uint32_t RecordBytes = 0;
  CRunList MftRuns;
  uint64_t MftBytes = 0;
};

bool CNtfsSpaceReader::TakeBoot(const uint8_t* bootSector) {
  using namespace ntfs;
  const CByteReader boot(bootSector, boot::kSize);
  if (boot.Get(boot::Signature) != boot::kSignature || !boot.Matches(boot::OemId.Offset, "NTFS "))
    return false;
  SectorBytes = boot.Get(boot::BytesPerSector);
  const uint8_t perCluster = boot.Get(boot::SectorsPerCluster);
  // Clusters above 64 KiB are written as a negative power of two.
  const uint64_t clusterSectors =
      perCluster <= 128 ? perCluster : (perCluster >= 244 ? uint64_t{1} << (256 - perCluster) : 0);
  const uint64_t totalSectors = boot.Get(boot::TotalSectors);
  if (SectorBytes < 512 || SectorBytes % 512 != 0 || clusterSectors == 0 ||
      (clusterSectors & (clusterSectors - 1)) != 0 || totalSectors < clusterSectors ||
      clusterSectors * SectorBytes > kLargestClusterBytes)
    return false;
  Space.FileSystem = "NTFS";
  Space.ClusterBytes = clusterSectors * SectorBytes;
  Space.ClusterArea = Space.FirstByte;
  Space.FirstCluster = 0;
  // The boot sector's copy follows the last counted sector.
  Space.Bytes = std::min(Space.Bytes, (totalSectors + 1) * SectorBytes);
  // No more clusters than the source holds, whatever the boot sector claims.
  Clusters = Space.HeldClusters(totalSectors / clusterSectors);
  MftCluster = boot.Get(boot::MftCluster);
  MirrorCluster = boot.Get(boot::MftMirrorCluster);
  const auto size = static_cast<int8_t>(boot.Get(boot::MftRecordSize));
  const uint64_t recordBytes =
      size < 0 ? (size > -32 ? uint64_t{1} << -size : 0) : uint64_t(size) * Space.ClusterBytes;
  if (recordBytes < 512 || recordBytes > 65536 || recordBytes % ntfs::kFixupStride != 0) {
    Space.Problem = "its boot sector gives no usable MFT record size";
    return true;
  }
  RecordBytes = static_cast<uint32_t>(recordBytes);
  if (Clusters == 0) Space.Problem = "its clusters lie past the source's end";
  return true;
}

// The unnamed $DATA attribute of a checked record that starts the stream, if any.
std::optional<ntfs::CAttribute> UnnamedData(std::span<const uint8_t> record) {
  for (const ntfs::CAttribute& attribute : ntfs::Attributes(record))
    if (attribute.Type() == ntfs::kData && !attribute.IsNamed()) return attribute;
  return std::nullopt;
}

bool CNtfsSpaceReader::ReadMftRuns() {
  std::vector<uint8_t> record;
  for (const uint64_t cluster : {MftCluster, MirrorCluster}) {
    if (cluster >= Clusters ||
        !ReadSourceBytes(Source, Space.ClusterArea + cluster * Space.ClusterBytes, RecordBytes,
                         record) ||
        !ntfs::CheckFileRecord(record, ntfs::kFixupStride))
      continue;
    const auto data = UnnamedData(record);
    if (!data || data->IsResident()) continue;
    CRunList runs;
    DecodeRuns(data->Bytes, data->RunsOffset(), runs);
    if (runs.empty()) continue;
    // Records are listed from the runs that lie in the volume and share no cluster.
    RefuseUnsoundRuns(runs, Clusters);
    uint64_t mapped = 0;
    for (const SRun& run : runs)
      mapped += uint64_t{run.Length} * Space.ClusterBytes;
    MftRuns = std::move(runs);
    MftBytes = std::min(data->RealSize(), mapped);
    return true;
  }
  Space.Problem = "neither the MFT's first record nor its mirror can be read";
  return false;
}

bool CNtfsSpaceReader::ReadStream(
    const CRunList& runs, uint64_t offset, uint64_t length,
    const std::function<void(std::span<const uint8_t>, uint64_t)>& onPiece) const {
  const uint64_t cb = Space.ClusterBytes;
  uint64_t runStart = 0;  // the stream byte where the run begins
  uint64_t done = 0;
  std::vector<uint8_t> zeros;
  for (const SRun& run : runs) {
    const uint64_t runBytes = uint64_t{run.Length} * cb;
    const uint64_t want = offset + done;
    if (want < runStart + runBytes) {
      const uint64_t into = want - runStart;
      const uint64_t take = std::min<uint64_t>(runBytes - into, length - done);
      if (run.IsSparse()) {
        for (uint64_t at = 0; at < take;) {
          const auto n = static_cast<size_t>(std::min<uint64_t>(take - at, kLargestSourceRead));
          zeros.assign(n, 0);
          onPiece(zeros, done + at);
          at += n;
        }
      } else {
        if (run.Start >= Clusters || run.Length > Clusters - run.Start) return false;
        // Progress is the walk's, by records; a stop still ends the reading.
        const SMapWork quiet{Work.Gate, nullptr};
        uint64_t failed = 0;
        const EPieces read = ReadSourcePieces(
            Source, Space.ClusterArea + run.Start * cb + into, take, quiet,
            [&](std::span<const uint8_t> piece, uint64_t at) {
              onPiece(piece, done + at);
              return true;
            },
            failed);
        if (read != EPieces::Whole) return false;
      }
      done += take;
      if (done == length) return true;
    }
    runStart += runBytes;
  }
  return false;
}

bool CNtfsSpaceReader::ReadStream(const CRunList& runs, uint64_t offset, size_t length,
                                  std::vector<uint8_t>& out) const {
  out.assign(length, 0);
  return ReadStream(
      runs, offset, uint64_t{length}, [&out](std::span<const uint8_t> piece, uint64_t at) {
        std::copy(piece.begin(), piece.end(), out.begin() + static_cast<ptrdiff_t>(at));
      });
}

bool CNtfsSpaceReader::ReadRecord(uint32_t number, std::vector<uint8_t>& record) const {
  return ReadStream(MftRuns, uint64_t{number} * RecordBytes, RecordBytes, record) &&
         ntfs::CheckFileRecord(record, ntfs::kFixupStride);
}

bool CNtfsSpaceReader::ReadBitmap() {
  std::vector<uint8_t> record;
  if (!ReadRecord(kBitmapRecord, record)) {
    Space.Problem = "the $Bitmap record (MFT record 6) is damaged";
    return false;
  }
  const auto data = UnnamedData(record);
  if (!data) {
    Space.Problem = "the $Bitmap record has no data";
    return false;
  }
  // Only the bits of the clusters the source holds, read in pieces.
  const uint64_t needed = (Clusters + 7) / 8;
  std::vector<bool> inUse;
  inUse.reserve(Clusters);
  const auto take = [&](std::span<const uint8_t> bits, uint64_t) {
    for (const uint8_t byte : bits)
      for (int bit = 0; bit < 8 && inUse.size() < Clusters; ++bit)
        inUse.push_back((byte >> bit) & 1);
  };
  if (data->IsResident()) {
    const auto value = data->Value();
    take(value.first(std::min<size_t>(value.size(), needed)), 0);
  } else {
    CRunList runs;
    DecodeRuns(data->Bytes, data->RunsOffset(), runs);
    if (data->RealSize() < needed || !ReadStream(runs, 0, needed, take)) {
      Space.Problem = Work.GoOn() ? "the $Bitmap data runs cannot be read or lie outside the volume"
                                  : "the run was stopped";
      return false;
    }
  }
  if (inUse.size() < Clusters) {
    Space.Problem = "$Bitmap is shorter than the volume's clusters";
    return false;
  }
  Space.InUse = std::move(inUse);
  return true;
}

void CNtfsSpaceReader::WalkLiveFiles() {
  using namespace ntfs;
  struct SName {
    std::string Name;
    uint32_t Parent = kRootRecord;
    bool Known = false;
  };
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(MftBytes / RecordBytes, UINT32_MAX));
  // Names only of the records that have one: the MFT's claimed size reserves nothing.
  std::unordered_map<uint32_t, SName> names;
  std::vector<std::pair<uint32_t, CRunList>> data;  // the file's record and runs of its data
  std::vector<uint8_t> chunk;
  // The first record at or after number that begins in a run on the volume (holes hold none).
  auto nextMapped = [this, count](uint64_t number) -> uint64_t {
    uint64_t runStart = 0;
    for (const SRun& run : MftRuns) {
      const uint64_t runEnd = runStart + uint64_t{run.Length} * Space.ClusterBytes;
      const uint64_t first = std::max(number, (runStart + RecordBytes - 1) / RecordBytes);
      if (!run.IsSparse() && first * RecordBytes < runEnd) return first;
      runStart = runEnd;
    }
    return count;
  };
  for (uint64_t first = nextMapped(0); first < count && Work.GoOn();
       first = nextMapped(first + kRecordsPerRead)) {
    Work.Report(first, count);
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kRecordsPerRead, count - first));
    if (!ReadStream(MftRuns, first * RecordBytes, size_t{n} * RecordBytes, chunk)) continue;
    for (uint32_t i = 0; i < n; ++i) {
      const auto record = std::span(chunk).subspan(size_t{i} * RecordBytes, RecordBytes);
      if (!CheckFileRecord(record, kFixupStride) || !(RecordFlags(record) & filerecord::kInUse))
        continue;
      // An extension record's data belongs to its base record's file.
      const auto base = static_cast<uint32_t>(BaseRecord(record));
      const auto owner = static_cast<uint32_t>(base != 0 ? base : first + i);
      if (owner >= count) continue;
      for (const CAttribute& attribute : Attributes(record)) {
        if (attribute.Type() == kFileName && base == 0) {
          const auto name = ParseFileName(attribute.Value());
          SName& known = names[owner];
          if (!name || (known.Known && name->Namespace == kDosNamespace)) continue;
          known = {name->Name, name->ParentRecord, true};
        } else if (attribute.Type() == kData && !attribute.IsNamed() && !attribute.IsResident() &&
                   !(RecordFlags(record) & filerecord::kDirectory)) {
          CRunList runs;
          DecodeRuns(attribute.Bytes, attribute.RunsOffset(), runs);
          data.emplace_back(owner, std::move(runs));
        }
      }
    }
  }
  auto pathOf = [&names](uint32_t record) {
    std::string path;
    for (int depth = 0; depth < kDeepestPath; ++depth) {
      const auto found = names.find(record);
      if (found == names.end() || !found->second.Known) return "?/" + path;
      const SName& name = found->second;
      path = path.empty() ? name.Name : name.Name + "/" + path;
      const uint32_t parent = name.Parent;
      if (parent == kRootRecord || parent == record) return path;
      record = parent;
    }
    return path;
  };
  for (const auto& [record, runs] : data) {
    const auto file = static_cast<uint32_t>(Space.FilePaths.size());
    Space.FilePaths.push_back(pathOf(record));
    for (const SRun& run : runs)
      if (!run.IsSparse()) Space.AddFileClusters(file, run.Start, run.Length);
  }
}

}  // namespace

bool ReadNtfsSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space,
                   const SMapWork& work) {
  CNtfsSpaceReader reader(source, space, work);
  if (!reader.TakeBoot(boot)) return false;
  if (space.Problem.empty() && reader.ReadMftRuns() && reader.ReadBitmap()) reader.WalkLiveFiles();
  return true;
}

}  // namespace ornavel
