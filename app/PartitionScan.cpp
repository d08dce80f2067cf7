// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PartitionScan.h"

#include <algorithm>
#include <cctype>

#include "app/RecoverySource.h"

namespace ornavel {
namespace {

// Hands a partition's messages on, its progress turned into the run's: the partitions before it
// count as done, and it fills its share of the whole by its size.
class CPartitionProgress : public IMessageSink {
 public:
  CPartitionProgress(IMessageSink& page, uint64_t before, uint64_t share, uint64_t total)
      : Page(page), Before(before), Share(share), Total(total) {}
  void Send(const CWorkerMessage& message) override {
    const auto* progress = std::get_if<SScanProgress>(&message);
    // Only progress is rescaled; other messages reach the page unchanged.
    if (!progress) return Page.Send(message);
    // The 128-bit product cannot overflow, and min keeps a partition within its share. With Before
    // 3000 and Share 1000, 50 done of 200 gives 250, so 3250 is sent. A Total of 0 counts as
    // nothing done and avoids dividing by zero.
    const uint64_t done = progress->Total == 0
                              ? 0
                              : static_cast<uint64_t>(static_cast<unsigned __int128>(std::min(
                                                          progress->Done, progress->Total)) *
                                                      Share / progress->Total);
    Page.Send(SScanProgress{Before + done, Total});
  }

 private:
  IMessageSink& Page;
  const uint64_t Before;
  const uint64_t Share;
  const uint64_t Total;
};

// Puts child last among folder's children, so the top folders keep the partitions' order.
void AppendChild(CNode* folder, CNode* child) {
  child->Parent = folder;
  child->Next = nullptr;
  // end addresses the link to fill, so an empty folder needs no case of its own.
  CNode** end = &folder->FirstChild;
  while (*end)
    end = &(*end)->Next;
  *end = child;
}

CNode* NewFolder(const std::string& name) {
  auto* folder = new CNode;
  folder->Flags = kNodeLive | kNodeFolder;
  folder->SetName(name);
  return folder;
}

}  // namespace

std::string PartitionFolderName(const SDiskVolume& volume) {
  std::string name = DescribeVolume(volume);
  // toupper is undefined for negative values, which a plain char may hold in a non-ASCII name.
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::string DescribeVolumes(const std::vector<SDiskVolume>& volumes) {
  std::string text;
  for (size_t i = 0; i < volumes.size(); ++i) {
    // Of three volumes, the second is preceded by a comma and the last by "and".
    if (i > 0) text += i + 1 == volumes.size() ? " and " : ", ";
    text += DescribeVolume(volumes[i]);
  }
  return text;
}

void OpenRecoveryPartitions(CRecovery& recovery, const std::vector<SDiskVolume>& volumes,
                            std::vector<std::string>& failures) {
  for (const SDiskVolume& volume : volumes) {
    const SSessionPartition partition{volume.Partition.Number, volume.Partition.FirstByte,
                                      volume.Partition.Bytes};
    SOpenResult opened = OpenRecoveryVolume(recovery, partition);
    // A volume that fails is skipped, so Partitions can be shorter than volumes, and positions in
    // the two may differ.
    if (!opened.Opened()) {
      failures.push_back(DescribeVolume(volume) + " cannot be read: " + opened.Reason);
      continue;
    }
    recovery.Partitions.push_back(
        {partition, PartitionFolderName(volume), std::move(opened.Reader)});
  }
}

void CPartitionsScan::Run(ERecoveryMode mode, CFoundTree& tree, IMessageSink& page,
                          CRunGate& gate) {
  Problems.clear();
  tree.Reset(NewFolder("."));
  uint64_t total = 0;
  // Shares are counted in units of 512 bytes whatever the real sector size; total and share must
  // use the same unit.
  for (const SPartitionRead& read : Partitions)
    total += read.Partition.Bytes / 512;
  uint64_t before = 0;
  for (SPartitionRead& read : Partitions) {
    const uint64_t share = read.Partition.Bytes / 512;
    CFoundTree found;
    // After a stop, or without a reader, the scan is skipped but a folder is still appended below:
    // CRecovery::ReaderOf finds a partition by the position of its top folder.
    if (gate.KeepRunning && read.Reader) {
      CPartitionProgress progress(page, before, share, total);
      CReaderScan scan(*read.Reader);
      scan.Run(mode, found, progress, gate);
      std::string problem = scan.Problem();
      // The scan's own reason comes first. A missing layout is a failure only for Deleted, and an
      // empty tree only when the run was not stopped.
      if (problem.empty() && !scan.LayoutRead() && mode == ERecoveryMode::Deleted)
        problem = "neither its MFT nor the mirror can be read, so it has no records to list";
      if (problem.empty() && !found.Root() && gate.KeepRunning)
        problem = "its scan found no file system records";
      if (!problem.empty()) Problems.push_back(read.Folder + ": " + problem);
    }
    before += share;
    // Release takes the root out of found, which is destroyed at the end of this round. That root
    // becomes the partition's top folder, so its name is replaced.
    CNode* folder = found.Root() ? found.Release() : NewFolder(read.Folder);
    folder->SetName(read.Folder);
    AppendChild(tree.Root(), folder);
  }
  Result_ = gate.KeepRunning;
}

std::string CPartitionsScan::Problem() const {
  std::string text;
  for (const std::string& problem : Problems)
    text += (text.empty() ? "" : "; ") + problem;
  return text;
}

}  // namespace ornavel
