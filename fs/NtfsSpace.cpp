// The allocation of an NTFS volume: $Bitmap (MFT record 6, one bit per cluster) and the clusters
// of the live files, from the unnamed $DATA runs of every record in use.

#include <algorithm>

#include "fs/DataRuns.h"
#include "fs/NtfsLayout.h"
#include "fs/NtfsRecords.h"
#include "fs/VolumeSpace.h"

namespace ornavel {
namespace {

constexpr uint32_t kMftRecord = 0;
constexpr uint32_t kBitmapRecord = 6;
constexpr uint32_t kRootRecord = 5;
// Records are read this many at a time while the live files are listed.
constexpr uint32_t kRecordsPerRead = 256;
// Deeper paths than this are cut: a damaged parent chain must not walk forever.
constexpr int kDeepestPath = 256;

class CNtfsSpaceReader {
 public:
  CNtfsSpaceReader(const CStorageMedia& source, SVolumeSpace& space)
      : Source(source), Space(space) {}

  bool TakeBoot(const uint8_t* bootSector);
  // The MFT's own runs from record 0, or from its mirror.
  bool ReadMftRuns();
  bool ReadBitmap();
  void WalkLiveFiles();

 private:
  // length bytes at offset in the stream the runs describe; holes read as zeros. False when a
  // run lies outside the volume, the runs end first, or a read fails.
  bool ReadStream(const CRunList& runs, uint64_t offset, size_t length,
                  std::vector<uint8_t>& out) const;
  bool ReadRecord(uint32_t number, std::vector<uint8_t>& record) const;

  const CStorageMedia& Source;
  SVolumeSpace& Space;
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
      perCluster <= 128 ? perCluster : uint64_t{1} << (256 - perCluster);
  const uint64_t totalSectors = boot.Get(boot::TotalSectors);
  if (SectorBytes < 512 || SectorBytes % 512 != 0 || clusterSectors == 0 ||
      (clusterSectors & (clusterSectors - 1)) != 0 || totalSectors < clusterSectors)
    return false;
  Space.FileSystem = "NTFS";
  Space.ClusterBytes = clusterSectors * SectorBytes;
  Space.ClusterArea = Space.FirstByte;
  Space.FirstCluster = 0;
  // The boot sector's copy follows the last counted sector.
  Space.Bytes = std::min(Space.Bytes, (totalSectors + 1) * SectorBytes);
  Clusters = totalSectors / clusterSectors;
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
    MftRuns = std::move(runs);
    MftBytes = data->RealSize();
    return true;
  }
  Space.Problem = "neither the MFT's first record nor its mirror can be read";
  return false;
}

bool CNtfsSpaceReader::ReadStream(const CRunList& runs, uint64_t offset, size_t length,
                                  std::vector<uint8_t>& out) const {
  out.assign(length, 0);
  const uint64_t cb = Space.ClusterBytes;
  uint64_t runStart = 0;  // the stream byte where the run begins
  size_t done = 0;
  std::vector<uint8_t> piece;
  for (const SRun& run : runs) {
    const uint64_t runBytes = uint64_t{run.Length} * cb;
    const uint64_t want = offset + done;
    if (want < runStart + runBytes) {
      const uint64_t into = want - runStart;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(runBytes - into, length - done));
      if (!run.IsSparse()) {
        if (run.Start >= Clusters || run.Length > Clusters - run.Start) return false;
        if (!ReadSourceBytes(Source, Space.ClusterArea + run.Start * cb + into, take, piece))
          return false;
        std::copy(piece.begin(), piece.end(), out.begin() + static_cast<ptrdiff_t>(done));
      }
      done += take;
      if (done == length) return true;
    }
    runStart += runBytes;
  }
  return false;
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
  const size_t needed = static_cast<size_t>((Clusters + 7) / 8);
  std::vector<uint8_t> bits;
  if (data->IsResident()) {
    const auto value = data->Value();
    bits.assign(value.begin(), value.end());
  } else {
    CRunList runs;
    DecodeRuns(data->Bytes, data->RunsOffset(), runs);
    if (data->RealSize() < needed || !ReadStream(runs, 0, needed, bits)) {
      Space.Problem = "the $Bitmap data runs cannot be read or lie outside the volume";
      return false;
    }
  }
  if (bits.size() < needed) {
    Space.Problem = "$Bitmap is shorter than the volume's clusters";
    return false;
  }
  Space.InUse.assign(Clusters, false);
  for (uint64_t c = 0; c < Clusters; ++c)
    Space.InUse[c] = (bits[c / 8] >> (c % 8)) & 1;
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
  std::vector<SName> names(count);
  std::vector<std::pair<uint32_t, CRunList>> data;  // the file's record and runs of its data
  std::vector<uint8_t> chunk;
  for (uint32_t first = 0; first < count; first += kRecordsPerRead) {
    const uint32_t n = std::min(kRecordsPerRead, count - first);
    if (!ReadStream(MftRuns, uint64_t{first} * RecordBytes, size_t{n} * RecordBytes, chunk))
      continue;
    for (uint32_t i = 0; i < n; ++i) {
      const auto record = std::span(chunk).subspan(size_t{i} * RecordBytes, RecordBytes);
      if (!CheckFileRecord(record, kFixupStride) || !(RecordFlags(record) & filerecord::kInUse))
        continue;
      // An extension record's data belongs to its base record's file.
      const auto base = static_cast<uint32_t>(BaseRecord(record));
      const uint32_t owner = base != 0 ? base : first + i;
      if (owner >= count) continue;
      for (const CAttribute& attribute : Attributes(record)) {
        if (attribute.Type() == kFileName && base == 0) {
          const auto name = ParseFileName(attribute.Value());
          if (!name || (names[owner].Known && name->Namespace == kDosNamespace)) continue;
          names[owner] = {name->Name, name->ParentRecord, true};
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
      if (record >= names.size() || !names[record].Known) return "?/" + path;
      path = path.empty() ? names[record].Name : names[record].Name + "/" + path;
      const uint32_t parent = names[record].Parent;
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

bool ReadNtfsSpace(const CStorageMedia& source, const uint8_t* boot, SVolumeSpace& space) {
  CNtfsSpaceReader reader(source, space);
  if (!reader.TakeBoot(boot)) return false;
  if (space.Problem.empty() && reader.ReadMftRuns() && reader.ReadBitmap()) reader.WalkLiveFiles();
  return true;
}

}  // namespace ornavel
