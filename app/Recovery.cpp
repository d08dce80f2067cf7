// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Recovery.h"

#include "app/RecoverySource.h"
#include "app/SourceBinding.h"
#include "platform/BlockDevice.h"
#include "platform/NameText.h"
#include "platform/SourceGuard.h"
#include "platform/SystemError.h"
#include "tree/ItemPieces.h"
#include "tree/Selection.h"
#include "tree/SessionFile.h"

namespace ornavel {
namespace {

constexpr const char* kFailedToOpen = "Failed to Open Recovery Session(.srs)";

void LogOpened(CActivityLog& log, const SSession& session, const std::filesystem::path& path,
               ESessionEntry entry) {
  // A drive letter gets its root appended; a device or image path stands alone.
  const bool letterOnly = session.SourceName.empty() && session.Mode != ERecoveryMode::Advanced;
  const std::string drive = session.SourceName.empty() ? session.DriveText : session.SourceName;
  const char* how = entry == ESessionEntry::Menu ? "is selected.\n" : "is opened successfully.\n";
  log.Append("DRIVE " + EscapedName(drive) + (letterOnly ? ":\\ " : " ") + how);
  log.Append("Open Recovery Session File Path: ''" + EscapedName(path.string()) +
             "'' is opened successfully.\n");
}

// Why a carved item of a session cannot be read from any source, or empty when it can. A session
// file is outside input: its sector numbers and sizes may overflow. An item past the end of a
// smaller source is left to the save, which saves what the source still holds and says so.
std::string ItemOverflows(const CNode& item, uint32_t sectorSize) {
  const bool overflows = !ItemStretches(item, sectorSize);
  if (!overflows) return {};
  return FormatText("The session's item %s (sector %llu, %llu bytes) lies beyond any drive's end.",
                    item.Name.c_str(), static_cast<unsigned long long>(item.Start),
                    static_cast<unsigned long long>(item.Size));
}

// The first item of an Advanced session that cannot be read from any source, as its reason.
std::string FirstItemOverflowing(CNode* root, uint32_t sectorSize) {
  std::string reason;
  ForEachBelow(root, [&](CNode* node) {
    if (reason.empty() && !node->IsFolder()) reason = ItemOverflows(*node, sectorSize);
  });
  return reason;
}

constexpr const char* kNotConnected = "Drive not connected, please reconnect the same drive.";

// Opens the recovery's source again; empty, or what keeps it from being opened.
std::string ReopenSource(CRecovery& recovery) {
  const std::string& source = recovery.SourceName;
  if (source.empty()) return kNotConnected;  // a file of another system names only a letter
  // The save and the preview open the source again by this kind: a device read as an image
  // file would have no size.
  recovery.SourceKind = SourceKindOf(source);
  // A FIFO would hold the open forever and /dev/zero reads as an endless drive.
  std::error_code ec;
  if (std::filesystem::exists(source, ec) && !IsSourcePath(source))
    return "Cannot open " + source + ": not a block device or a regular file.";
  if (ReadsFileSystem(recovery.Mode)) {
    // As in the scan: Recover Deleted cannot go without the layout, Recover Formatted can.
    const auto open = [&](const std::optional<SSessionPartition>& partition) {
      SOpenResult opened = OpenRecoveryVolume(recovery, partition);
      if (!opened.Opened()) return std::unique_ptr<CLogicalDisk>();
      if (opened.Reader->LoadVolumeLayout() != 1 && recovery.Mode == ERecoveryMode::Deleted)
        return std::unique_ptr<CLogicalDisk>();
      return std::move(opened.Reader);
    };
    if (recovery.Partitions.empty()) {
      recovery.Reader = open(recovery.Partition);
      return recovery.Reader ? std::string() : kNotConnected;
    }
    for (SPartitionRead& read : recovery.Partitions) {
      read.Reader = open(read.Partition);
      if (!read.Reader) return read.Folder + ": " + kNotConnected;
    }
    return {};
  }
  auto disk = std::make_unique<CPhysicalDisk>();
  recovery.SourceKind = SourceKindOf(source);
  if (!OpenRecoverySource(recovery, *disk)) return kNotConnected;
  if (std::string reason = FirstItemOverflowing(recovery.Tree.Root(), disk->BytesPerSector);
      !reason.empty())
    return reason;
  recovery.Source = std::move(disk);
  return {};
}

// The binding of the source of that name as the recovery reads it; none when it cannot be read.
std::optional<SSourceBinding> SourceBindingOf(const CRecovery& recovery, const std::string& name) {
  if (!IsSourcePath(name)) return std::nullopt;  // a FIFO would hold the open forever
  const ESourceKind kind = SourceKindOf(name);
  CPhysicalDisk disk;
  if (!OpenRecoverySource(recovery, name, kind, disk)) return std::nullopt;
  return BindingOf(disk, kind);
}

// Whether the session may go on with the recovery's source, reopened, when it is not the one
// the session was saved from (what the user is told on the way); true when it is that source.
bool AcceptsSource(const CRecovery& recovery, const SSourceBinding& saved,
                   const SSourceBinding& now, const SSourceCheck& check, IPrompter& prompter) {
  const std::string difference = BindingDifference(saved, now);
  if (difference.empty()) return true;
  const std::string text = EscapedName(recovery.SourceName) +
                           " is not the source this session was saved from: " + difference +
                           ". Saving from it would write other data under the session's names.";
  switch (check.Mismatch) {
    case ESourceMismatch::Refuse:
      prompter.Show(text + (check.HowToForce.empty() ? "" : " " + check.HowToForce), "Error",
                    EIcon::Error, EButtons::Ok);
      return false;
    case ESourceMismatch::Ask:
      if (prompter.Show(text + "\n\nOpen the session on this drive anyway?", "Another Drive",
                        EIcon::Question, EButtons::YesNoDefaultNo) != EAnswer::Yes)
        return false;
      break;
    case ESourceMismatch::Accept:
      prompter.Show(text + " Going on, as asked.", "Warning", EIcon::Information, EButtons::Ok);
      break;
  }
  recovery.Log.Append(
      "The session is opened on another source than it was saved from: " + difference + ".\n");
  return true;
}

// Said when a session's source cannot be checked: the file records none, or the source could not
// be read for it.
void WarnUnchecked(const CRecovery& recovery, bool recorded, IPrompter& prompter) {
  const std::string source = EscapedName(recovery.SourceName);
  prompter.Show(
      (recorded ? source + " could not be read to check"
                : std::string("This session file does not record which drive it was saved from (an "
                              "older version saved it, or the drive could not be read then), so "
                              "it cannot be checked")) +
          " that " + source +
          " is still the drive the session was saved from. Save from it only if it is: from "
          "another card, other data would be saved under the session's names.",
      "Warning", EIcon::Information, EButtons::Ok);
}

// The partitions of a tree read partition by partition, in the order of its top folders.
std::vector<SSessionPartition> PartitionsOf(const CRecovery& recovery) {
  std::vector<SSessionPartition> partitions;
  for (const SPartitionRead& read : recovery.Partitions)
    partitions.push_back(read.Partition);
  return partitions;
}

}  // namespace

void CRecovery::RecountSelection() {
  Save.SetSelection(ornavel::RecountSelection(Tree.Root()));
}

void CRecovery::ArrangeScannedTree(const std::vector<std::string>& typeExtensions) {
  if (!ReadsFileSystem(Mode)) {
    View = ETreeView::ByType;
    return;
  }
  if (!Tree.Root()) return;
  if (Partitions.empty()) {
    Tree.Reset(ArrangeVolumeTree(Tree.Release(), View, typeExtensions));
    return;
  }
  // Each partition's tree is arranged in its own top folder, which keeps its place.
  CNode* root = Tree.Root();
  CNode** link = &root->FirstChild;
  while (CNode* folder = *link) {
    CNode* next = folder->Next;
    const std::string name = folder->Name;
    folder->Next = nullptr;
    folder->Parent = nullptr;
    CNode* arranged = ArrangeVolumeTree(folder, View, typeExtensions);
    arranged->SetName(name);
    // As the type folders count their items.
    arranged->Size = 0;
    ForEachBelow(arranged, [&](const CNode* node) { arranged->Size += node->IsFolder() ? 0 : 1; });
    arranged->Parent = root;
    arranged->Next = next;
    *link = arranged;
    link = &arranged->Next;
  }
}

CLogicalDisk* CRecovery::ReaderOf(const CNode& item) const {
  if (Partitions.empty()) return Reader.get();
  const CNode* root = Tree.Root();
  const CNode* top = &item;
  while (top->Parent && top->Parent != root)
    top = top->Parent;
  if (!root || top->Parent != root) return nullptr;
  size_t index = 0;
  for (const CNode* child = root->FirstChild; child && child != top; child = child->Next)
    ++index;
  return index < Partitions.size() ? Partitions[index].Reader.get() : nullptr;
}

std::vector<CLogicalDisk*> CRecovery::Readers() const {
  std::vector<CLogicalDisk*> readers;
  if (Reader) readers.push_back(Reader.get());
  for (const SPartitionRead& read : Partitions)
    if (read.Reader) readers.push_back(read.Reader.get());
  return readers;
}

void CRecovery::ResetReaders() {
  Reader.reset();
  Partition.reset();
  Partitions.clear();
}

bool SaveRecoverySession(const CRecovery& recovery, const std::string& sourceName,
                         const std::filesystem::path& path, IPrompter& prompter) {
  if (const std::string refusal = CSourceGuard(sourceName).Refusal(path, "The session file");
      !refusal.empty()) {
    prompter.Show(refusal, "Error", EIcon::Error, EButtons::Ok);
    return false;
  }
  const ESessionWrite written = WriteSessionFile(
      path, recovery.Tree.Root(), recovery.Mode, sourceName,
      ReadsFileSystem(recovery.Mode) ? recovery.View : ETreeView::ByType,
      SourceBindingOf(recovery, sourceName),
      ReadsFileSystem(recovery.Mode) ? recovery.Partition : std::nullopt,
      ReadsFileSystem(recovery.Mode) ? PartitionsOf(recovery) : std::vector<SSessionPartition>{});
  if (written == ESessionWrite::Ok) return true;
  const uint32_t code = GetLastSystemError();
  std::string text;
  FormatSystemError(text, code);
  if (written == ESessionWrite::NotCreated)
    text = FormatText("Failed to save Partition scan information. Errorcode =%u", code);
  prompter.Show(text, "Error", EIcon::Error, EButtons::Ok);
  return false;
}

bool OpenRecoverySession(CRecovery& recovery, const std::filesystem::path& path,
                         ESessionEntry entry, IPrompter& prompter, bool reopenSource,
                         const SSourceCheck& check) {
  if (path.extension() != ".srs") {
    prompter.Show(entry == ESessionEntry::Menu
                      ? "This is an invalid Open Recovery Session(.srs) file"
                      : "Invalid Saved Recovery Session(.srs) File",
                  "Information", EIcon::Information, EButtons::Ok);
    return false;
  }
  SSession session;
  switch (ReadSessionFile(path, session)) {
    case ESessionRead::Ok:
      break;
    case ESessionRead::NotSession:
      prompter.Show("Invalid save scan file", "Information", EIcon::Information, EButtons::Ok);
      return false;
    case ESessionRead::Unreadable:
    case ESessionRead::Damaged:
      prompter.Show(kFailedToOpen, "Error", EIcon::Error, EButtons::Ok);
      return false;
  }
  recovery.Tree.Reset(session.Root);
  recovery.Mode =
      ModeFromSessionCode(static_cast<uint32_t>(session.Mode)).value_or(ERecoveryMode::Advanced);
  recovery.SourceName = session.SourceName;
  recovery.View = ReadsFileSystem(recovery.Mode) ? session.View : ETreeView::ByType;
  recovery.Source.reset();
  recovery.ResetReaders();
  recovery.Partition = session.Partition;
  // The file ties each partition to the top folder at its place.
  size_t index = 0;
  for (const CNode* folder = session.Root->FirstChild; folder && index < session.Partitions.size();
       folder = folder->Next)
    recovery.Partitions.push_back({session.Partitions[index++], folder->Name, nullptr});
  LogOpened(recovery.Log, session, path, entry);
  recovery.FromSession = true;
  std::string failure;
  std::optional<SSourceBinding> now;
  if (reopenSource) {
    // Compared first: another card may well have no volume the session's mode can open.
    now = SourceBindingOf(recovery, recovery.SourceName);
    if (now && session.Source && !AcceptsSource(recovery, *session.Source, *now, check, prompter)) {
      recovery.Tree.Reset();
      recovery.ResetReaders();
      return false;
    }
    failure = ReopenSource(recovery);
  } else if (recovery.Mode == ERecoveryMode::Advanced) {
    failure = FirstItemOverflowing(recovery.Tree.Root(), 512);
  }
  if (!failure.empty()) {
    prompter.Show(failure, "Error", EIcon::Error, EButtons::Ok);
    recovery.Tree.Reset();
    recovery.ResetReaders();
    return false;
  }
  if (reopenSource && (!session.Source || !now))
    WarnUnchecked(recovery, session.Source.has_value(), prompter);
  return true;
}

}  // namespace ornavel
