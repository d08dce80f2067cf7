// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/VolumeScan.h"

namespace ornavel {

void CReaderScan::Run(ERecoveryMode mode, CFoundTree& tree, IMessageSink& page, CRunGate& gate) {
  Reader.FilterWhileScanning = true;
  // NTFS needs the MFT's own runs before either scan (and for copies later).
  LayoutRead_ = Reader.LoadVolumeLayoutUnder(gate) == 1;
  if (mode == ERecoveryMode::Deleted) {
    Result_ = Reader.QuickScan(tree, page, gate);
    if (tree.Root()) Reader.DropPresentAndUnselected(tree.Root());
  } else {
    Result_ = Reader.AdvancedScan(tree, page, gate);
  }
  if (!tree.Root()) return;
  Reader.DropUnselected(tree.Root());
  Reader.PruneEmptyFolders(tree.Root());
}

}  // namespace ornavel
