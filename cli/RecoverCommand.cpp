// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/DfxmlReport.h"
#include "app/FreeSpace.h"
#include "app/PartitionScan.h"
#include "app/Recovery.h"
#include "app/RecoverySource.h"
#include "app/SaveRun.h"
#include "app/ScanRun.h"
#include "cli/Commands.h"
#include "cli/JsonListing.h"
#include "cli/MessagePump.h"
#include "cli/StopSignals.h"
#include "cli/TerminalPrompter.h"
#include "fs/DiskVolumes.h"
#include "fs/FileSystemTable.h"
#include "fs/LogicalDisk.h"
#include "fs/VolumeScan.h"
#include "log/ActivityLog.h"
#include "pages/DriveList.h"
#include "pages/ResultsPage.h"
#include "pages/VolumeTypes.h"
#include "platform/ByteSize.h"
#include "platform/DriveEnumeration.h"
#include "platform/NameText.h"
#include "platform/OutputFiles.h"
#include "platform/SourceGuard.h"
#include "platform/SystemError.h"
#include "save/NameConflicts.h"
#include "save/SaveState.h"
#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"
#include "storage/StorageMedia.h"
#include "tree/CarvedTree.h"
#include "tree/ItemPieces.h"
#include "tree/Regroup.h"
#include "tree/Selection.h"

namespace ornavel {
namespace fs = std::filesystem;
namespace {

CTerminalPrompter* TerminalPrompter = nullptr;  // answers Yes from a termination request on

// A message about the run (what was found, saved, how it ended): on stderr, none with --quiet.
[[gnu::format(printf, 1, 2)]] void Say(const char* format, ...) {
  if (TerminalPrompter && TerminalPrompter->Verbosity() == EVerbosity::Quiet) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Why a source cannot be opened, with what to do about it.
std::string OpenFailure(const std::string& source) {
  std::string reason;
  const uint32_t code = GetLastSystemError();
  FormatSystemError(reason, code);
  std::string message = "cannot open " + source + ": " + reason;
  if (code == kErrorAccessDenied) message += kAccessHint;
  return message;
}

// Draws the scan or save progress on stderr: one live line on a terminal, otherwise a line per
// 10 % (1 % with --verbose); nothing with --quiet.
class CProgressLine {
 public:
  CProgressLine()
      : Verbosity(TerminalPrompter ? TerminalPrompter->Verbosity() : EVerbosity::Normal),
        Live(isatty(STDERR_FILENO)) {}
  void Draw(const char* what, int percent, const std::string& remaining, uint64_t count,
            const char* counted) {
    if (Verbosity == EVerbosity::Quiet) return;
    const int step = Verbosity == EVerbosity::Verbose ? 1 : 10;
    if (Live) {
      std::fprintf(stderr, "\r\033[K%s %3d %%  %s  %llu %s", what, percent, remaining.c_str(),
                   static_cast<unsigned long long>(count), counted);
    } else if (percent / step != LastStep) {
      LastStep = percent / step;
      std::fprintf(stderr, "%s %d %%, %llu %s\n", what, percent,
                   static_cast<unsigned long long>(count), counted);
    }
  }
  // Takes the live line away, for a line of the listing to be printed on the terminal.
  void Clear() {
    if (Live && Verbosity != EVerbosity::Quiet) std::fputs("\r\033[K", stderr);
  }
  void End() {
    if (Live && Verbosity != EVerbosity::Quiet) std::fputc('\n', stderr);
    LastStep = -1;
  }

 private:
  EVerbosity Verbosity;
  bool Live;
  int LastStep = -1;
};

// Runs the page loop until the worker is done: handles its messages, the one-second timer and
// stop requests, and redraws the progress line.
template <typename Run, typename Draw>
void RunPage(Run& run, CMessagePump& pump, Draw draw, bool (*workerDone)(const Run&)) {
  using Clock = std::chrono::steady_clock;
  auto nextTick = Clock::now() + std::chrono::seconds(1);
  auto nextDraw = Clock::now();
  while (!workerDone(run)) {
    pump.Pump(std::chrono::milliseconds(10));  // short, so a finished worker is noticed at once
    if (const EStopRequest request = TakeStopRequest(); request != EStopRequest::None) {
      // Without a terminal no one can answer the stop question: Ctrl+C stops, as a termination
      // request does.
      if ((request == EStopRequest::Terminate || !isatty(STDIN_FILENO)) && TerminalPrompter)
        TerminalPrompter->AnswerYes();
      run.Stop();
    }
    const auto now = Clock::now();
    if (now >= nextTick) {
      run.Tick();
      nextTick += std::chrono::seconds(1);
    }
    if (now >= nextDraw) {
      draw();
      nextDraw = now + std::chrono::milliseconds(100);
    }
  }
  run.Wait();
  draw();
}

// Folders deeper than this are printed at this indentation, their level written out: a hostile
// volume can nest folders so deep that full indentation would take more output than its listing.
constexpr int kDeepestIndent = 32;

// Calls print(node, depth) for every node below top in listing order (each folder before what it
// holds), top's children at depth. Iterative: the nesting can be far deeper than the stack.
template <typename Print>
void ForEachListed(const CNode* top, int depth, Print print) {
  std::vector<std::pair<const CNode*, int>> pending;
  if (top->FirstChild) pending.emplace_back(top->FirstChild, depth);
  while (!pending.empty()) {
    auto [node, level] = pending.back();
    pending.pop_back();
    if (node->Next) pending.emplace_back(node->Next, level);
    print(node, level);
    if (node->FirstChild) pending.emplace_back(node->FirstChild, level + 1);
  }
}

// The indentation of a listed line, with the level written out past kDeepestIndent.
std::string Indent(int depth) {
  if (depth <= kDeepestIndent) return std::string(depth * 2, ' ');
  return std::string(kDeepestIndent * 2, ' ') + FormatText("[level %d] ", depth);
}

// A carved item's line: how its end was decided, when the source's volumes could be read where
// it lies (in free space or inside which live file), and when the source is an image with a
// rescue map how much of it the rescue could not read.
void PrintCarvedLine(const CNode& node, const std::string& indent, const CSpaceMap* space,
                     const CStorageMedia* source) {
  std::string where = space ? "  " + EscapedName(space->Describe(node.Start)) : std::string();
  uint64_t unread = 0;
  if (source)
    if (const auto stretches = ItemStretches(node, source->BytesPerSector))
      for (const SItemStretch& stretch : *stretches)
        unread += source->UnreadBytes(stretch.SourceByte, stretch.Bytes);
  if (unread > 0)
    where +=
        FormatText("  incomplete: %llu bytes unreadable", static_cast<unsigned long long>(unread));
  std::printf("%s%-20s sector %-10llu offset %-5d %llu bytes  %s%s\n", indent.c_str(),
              EscapedName(node.Name).c_str(), static_cast<unsigned long long>(node.Start),
              node.Offset, static_cast<unsigned long long>(node.Size),
              ItemEndDescription(node).c_str(), where.c_str());
}

// The carved tree; each item with how its end was decided, when the source's volumes could be
// read where it lies (in free space or inside which live file), and when the source is an image
// with a rescue map how much of it the rescue could not read.
void PrintTree(const CNode* folder, int depth, const SItemFilter& filter,
               const CSpaceMap* space = nullptr, const CStorageMedia* source = nullptr) {
  ForEachListed(folder, depth, [&filter, space, source](const CNode* node, int level) {
    const std::string indent = Indent(level);
    if (node->IsFolder()) {
      std::printf("%s%s/\n", indent.c_str(), EscapedName(node->Name).c_str());
    } else if (filter.Keeps(*node)) {
      PrintCarvedLine(*node, indent, space, source);
    }
  });
}

// The JSON path of an item an Advanced scan has found: its type folder and name (the folders'
// counts are not known until the scan ends).
std::string FoundPath(const CNode& item) {
  const CNode* type = item.Parent;
  while (type && type->Parent && type->Parent->Parent)
    type = type->Parent;
  return type ? type->Name + "/" + item.Name : item.Name;
}

// Prints each item an Advanced scan has settled, as it is settled, in the order found: a line
// of the listing or a JSON Lines object, flushed at once so a pipe reads it while the scan runs.
class CStreamedListing {
 public:
  CStreamedListing(const CRecovery& recovery, const SItemFilter& filter, EFormat format)
      : Recovery(recovery), Filter(filter), Format(format) {}
  void Print(const CNode& item) const {
    if (!Filter.Keeps(item)) return;
    // Limited to free space, the scan has read the map before its first item.
    const CSpaceMap* space =
        Recovery.Space && !Recovery.Space->Stopped() && Recovery.Space->HasVolumes()
            ? Recovery.Space.get()
            : nullptr;
    const CStorageMedia* source = Recovery.Source.get();
    if (Format == EFormat::Json)
      PrintJsonLine(
          CarvedItemJson(item, FoundPath(item), source ? source->BytesPerSector : 0, space));
    else
      PrintCarvedLine(item, Indent(1), space, source);
    std::fflush(stdout);
  }

 private:
  const CRecovery& Recovery;
  const SItemFilter& Filter;
  const EFormat Format;
};

// The drive page's part: the lists it shows and the chosen source.
void LogDriveChoice(CActivityLog& log, ERecoveryMode mode, const std::string& source,
                    const std::tm& now) {
  if (auto inventory = EnumerateDrives())
    LogDriveLists(log, mode, inventory->Drives, inventory->Volumes, now);
  log.Append(DriveSelectedLine(source, now));
}

// The file-type page's part: builds the scanners and logs the choice; none when nothing was built.
int BuildChosenScanners(CRecovery& recovery, const std::vector<std::string>& names) {
  CActivityLog& log = recovery.Log;
  log.Append(PageBanner("File(s) Selection Page"));
  recovery.Scanners = BuildScanners(names, log);
  const auto registered = static_cast<int>(recovery.Scanners.ScannerCount());
  if (registered == 0) return 0;
  log.Append("\n file(s) is/are selected.\n");
  log.Append(FormatText("%d file(s)  signature(s) is/are added.\n\n", registered));
  return registered;
}

// The results page's first look at a tree: totals logged, nothing checked, a summary line.
STreeTotals ShowResults(CRecovery& recovery, bool stopped) {
  const std::string& source = recovery.SourceName;
  const STreeTotals totals = CountTotals(recovery.Tree.Root());
  if (totals.Files > 0) LogResults(recovery.Log, totals);
  SetChecked(recovery.Tree.Root(), false);
  Say("%s: %u files (%s) in %u folders%s\n", EscapedName(source).c_str(), totals.Files,
      FormatByteSize(totals.Bytes).c_str(), totals.Folders, stopped ? " (scan stopped early)" : "");
  return totals;
}

// Returns how the scan ended. The whole-item checks run even for a plain save: they find the
// rest of a file stored in pieces, so they decide the bytes saved, not only the marks.
// With listing, an Advanced scan's items are printed as they are settled.
SRunOutcome ScanSource(CRecovery& recovery, IPrompter& prompter, IVolumeScan* volume = nullptr,
                       const CStreamedListing* listing = nullptr) {
  CMessagePump pump;
  CScanRun run(recovery, pump, prompter, volume);
  CProgressLine line;
  size_t printed = 0;
  pump.SetHandler([&](const CWorkerMessage& message) {
    run.OnMessage(message);
    const auto* listed = std::get_if<SScanListed>(&message);
    if (!listed || !listing) return;
    line.Clear();
    for (; printed < listed->Count; ++printed)
      listing->Print(*run.FoundItems()[printed]);
  });
  run.Start();
  RunPage(
      run, pump,
      [&] {
        line.Draw("Scanning", run.Percent(), run.RemainingText(), run.FoundCount(), "files found");
      },
      +[](const CScanRun& r) { return r.WorkerEnded(); });
  line.End();
  return run.Outcome();
}

// Saves the checked items (all of them with checkAll) into output; returns how the save ended:
// whole only when every selected file was written whole and the save was not stopped.
SRunOutcome SaveFound(CRecovery& recovery, const std::string& output, bool compress,
                      IPrompter& prompter, const SItemFilter& filter, const std::string& report,
                      bool checkAll = true) {
  if (checkAll) SetChecked(recovery.Tree.Root(), true);
  UncheckFiltered(recovery.Tree.Root(), filter);
  recovery.RecountSelection();
  SSaveState& state = recovery.Save;
  // Nothing is written before the selection is known to fit.
  if (!SelectionFits(output, state.BytesSelected)) {
    const auto free = FreeBytes(output);
    const std::string why =
        std::string(kNotEnoughSpace) + ": " + FormatByteSize(state.BytesSelected) + " selected, " +
        (free ? FormatByteSize(*free) : std::string("unknown")) + " free in " + output;
    Fail(why);
    SRunOutcome refused;
    refused.Add(EOutcome::Failed, why);
    return refused;
  }
  state.DestinationPath = output;
  state.CompressOutput = compress;
  state.RecordFiles = !report.empty();
  LogSelection(state, recovery.Log);
  CMessagePump pump;
  CSaveRun save(recovery, pump, prompter);
  pump.SetHandler([&save](const CWorkerMessage& message) { save.OnMessage(message); });
  CProgressLine line;
  save.Start(LocalNow());
  RunPage(
      save, pump,
      [&] {
        line.Draw("Saving", save.Percent(), save.RemainingText(), save.ItemsSaved(), "files saved");
      },
      +[](const CSaveRun& s) { return s.WorkerDone(); });
  line.End();
  const SSaveOutcome& outcome = state.Outcome;
  const auto written = static_cast<unsigned long long>(outcome.FilesWritten());
  std::error_code ec;
  const bool targetKept = fs::exists(save.TargetFolder(), ec);
  const std::string target = EscapedName(save.TargetFolder().string());
  if (!targetKept)
    Say("Nothing was saved: %s %s\n", target.c_str(),
        compress ? "could not be completed and was removed" : "could not be created");
  else if (save.Aborted() && save.Outcome().Kind == EOutcome::Stopped)
    Say("Saving aborted after %llu files; what was saved is in %s\n", written, target.c_str());
  else if (save.Aborted())  // ended on an error: said as the failure it is, never as a stop
    Say("%s\n", EscapedText(save.EndText().substr(0, save.EndText().find('\n'))).c_str());
  else
    Say("Saved %llu files %s %s\n", written, compress ? "into" : "to", target.c_str());
  if (outcome.Incomplete > 0)
    Say("%llu of them incomplete (zeros where the source gave no bytes)\n",
        static_cast<unsigned long long>(outcome.Incomplete));
  if (!outcome.Notes.empty()) {
    std::fprintf(stderr, "Not saved whole (%zu):\n", outcome.Notes.size());
    for (const std::string& note : outcome.Notes)
      std::fprintf(stderr, "  %s\n", EscapedName(note).c_str());
  }
  SRunOutcome result = save.Outcome();
  // The report lists what the output holds: none is written for an output that was not kept.
  if (!report.empty() && targetKept) {
    const std::string why = WriteDfxmlReport(
        report, recovery.SourceName,
        DfxmlReport("ornavel-cli", ORNAVEL_VERSION, recovery.SourceName, outcome.Files));
    if (why.empty()) {
      Say("Report written to %s\n", EscapedName(report).c_str());
    } else {
      Fail(why);
      result.Add(EOutcome::Failed, why);
    }
  }
  return result;
}

// The rename dialog on a terminal: its texts and its four choices. Without a terminal, or with
// --on-conflict rename|skip, it answers without asking.
class CConflictPrompter : public IPrompter {
 public:
  CConflictPrompter(CTerminalPrompter& terminal, std::string policy)
      : Terminal(terminal), Policy(std::move(policy)) {}
  EAnswer Show(std::string_view text, std::string_view caption, EIcon icon,
               EButtons buttons) override {
    return Terminal.Show(text, caption, icon, buttons);
  }
  int KeepAwake(const std::string& why, std::string& problem) override {
    return Terminal.KeepAwake(why, problem);
  }
  SNameAnswer AskNewName(const SNameQuestion& question) override {
    if (Policy == "rename") return {ENameChoice::RenameAll, {}};
    if (Policy == "skip") return {ENameChoice::SkipAll, {}};
    const std::string label = EscapedText(question.Label);
    const std::string existing = EscapedName(question.ExistingName);
    if (!isatty(STDIN_FILENO)) {
      std::fprintf(stderr,
                   "%s: %s skipped (no terminal to ask; use --on-conflict rename or skip)\n",
                   label.c_str(), existing.c_str());
      return {ENameChoice::Skip, {}};
    }
    std::lock_guard lock(Mutex);
    std::fprintf(stderr, "\n%s: %s\n%s %s\n", EscapedText(question.Caption).c_str(), label.c_str(),
                 CInputName::kExistingLabel, existing.c_str());
    for (;;) {
      std::fprintf(stderr, "[R]ename, [S]kip, [A] Skip All, [E] Rename All? ");
      std::string line;
      if (!ReadLine(line)) return {ENameChoice::Skip, {}};
      const char choice = line.empty() ? 's' : static_cast<char>(std::tolower(line[0]));
      if (choice == 's') return {ENameChoice::Skip, {}};
      if (choice == 'a') return {ENameChoice::SkipAll, {}};
      if (choice == 'e') return {ENameChoice::RenameAll, {}};
      if (choice != 'r') continue;
      for (;;) {
        std::fprintf(stderr, "%s ", CInputName::kNewLabel);
        if (!ReadLine(line)) return {ENameChoice::Skip, {}};
        line = CutToChars(line, kMaxTypedNameChars);
        if (CInputName::LastCharacterForbidden(line)) {
          std::fprintf(stderr, "Error: %s\n", CInputName::kSpecialCharacters);
          continue;
        }
        if (!line.empty()) return {ENameChoice::Rename, line};
      }
    }
  }

 private:
  // One line from the terminal; false when input ends or is interrupted.
  static bool ReadLine(std::string& line) {
    line.clear();
    char c = 0;
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n <= 0) return false;
      if (c == '\n') return true;
      line += c;
    }
  }
  CTerminalPrompter& Terminal;
  const std::string Policy;
  std::mutex Mutex;
};

std::string DosDateText(uint16_t date) {
  if (date == 0) return "";
  return FormatText("%02d-%02d-%d", (date >> 5) & 15, date & 31, 1980 + (date >> 9));
}

// The volume tree as found: folders with their state, files with size, dates and state (a
// deleted file whose clusters a live file took says which).
void PrintVolumeTree(const CRecovery& recovery, const CNode* folder, int depth,
                     const SItemFilter& filter) {
  ForEachListed(folder, depth, [&recovery, &filter](const CNode* node, int level) {
    const std::string indent = Indent(level);
    const char* state = (node->Flags & kNodeLive) ? "existing" : "deleted";
    if (node->IsFolder()) {
      std::printf("%s%s/  [%s folder]\n", indent.c_str(), EscapedName(node->Name).c_str(), state);
    } else if (filter.Keeps(*node)) {
      std::string shown = state;
      if (node->Flags & kNodeOverwritten) {
        CLogicalDisk* reader = recovery.ReaderOf(*node);
        const std::string owner = reader ? reader->OverwrittenBy(*node) : std::string();
        shown += owner.empty() ? ", overwritten" : ", overwritten by " + EscapedName(owner);
      }
      std::printf("%s%-28s %10llu bytes  accessed %-10s  created %-10s  %s\n", indent.c_str(),
                  EscapedName(node->Name).c_str(), static_cast<unsigned long long>(node->Size),
                  DosDateText(node->AccessedDate).c_str(), DosDateText(node->CreatedDate).c_str(),
                  shown.c_str());
    }
  });
}

// The session file --save-session names, ".srs" added when missing, since only such files are
// opened again.
fs::path SessionPath(const SRecoverOptions& options) {
  fs::path path = options.SaveSession;
  if (path.extension() != ".srs") path += ".srs";
  return path;
}

// Writes the found tree, every item checked, as the --save-session file. Failed when it is not
// written.
SRunOutcome WriteSession(const SRecoverOptions& options, CRecovery& recovery, IPrompter& prompter) {
  const fs::path path = SessionPath(options);
  SRunOutcome outcome;
  std::error_code ec;
  SetChecked(recovery.Tree.Root(), true);
  // The whole path, so the session reopens its source from any folder.
  if (!SaveRecoverySession(recovery, fs::absolute(options.Source, ec).string(), path, prompter)) {
    outcome.Add(EOutcome::Failed, "the session " + path.string() + " was not saved");
    return outcome;
  }
  prompter.Show("Recovery session is saved.", "Information", EIcon::Information, EButtons::Ok);
  Say("Session saved to %s\n", EscapedName(path.string()).c_str());
  return outcome;
}

// The checks every mode makes before it starts: the source exists, the types are known, the
// output folder can be used. Returns the exit code on failure.
std::optional<int> CheckRequest(const SRecoverOptions& options, struct stat& st,
                                std::vector<std::string>& names) {
  if (options.Source.empty()) return Fail("--source PATH is required (a device or an image file)");
  if (stat(options.Source.c_str(), &st) != 0) {
    SetLastSystemErrorFromErrno();
    return Fail(OpenFailure(options.Source));
  }
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode))
    return Fail(options.Source + " is neither a block device nor a disk image file");
  std::string unknown;
  auto selected = SelectTypes(options.Types, unknown);
  if (!selected) return Fail("unknown file type \"" + unknown + "\" (see: ornavel-cli types)");
  names = *selected;
  // Checked before the scan, so a refused session path costs no scan.
  if (!options.SaveSession.empty())
    if (const std::string refusal =
            CSourceGuard(options.Source).Refusal(SessionPath(options), "The session file");
        !refusal.empty())
      return Fail(refusal);
  if (!options.Report.empty() && options.List) {
    Fail("--report FILE describes a save: it goes with --output, not --list");
    return kExitUsage;
  }
  if (auto refused = CheckReportPath(options.Report, options.Source)) return refused;
  if (!options.List) {
    if (options.Output.empty()) return Fail("--output DIR is required (or --list to only list)");
    if (auto refused = PrepareOutputFolder(options.Output, options.Source)) return refused;
  }
  return std::nullopt;
}

// The volume a Deleted or Formatted run reads: the source itself, or on a whole disk the
// partition --partition names or the one partition that holds a file system of ours (into
// recovery.Partition), with its file-system name; or, without --partition, every partition that
// holds one (into several). The exit status when there is none to take.
std::optional<int> ChooseVolume(const SRecoverOptions& options, CRecovery& recovery,
                                std::string& fileSystem, std::vector<SDiskVolume>& several,
                                CActivityLog& log) {
  const SDiskVolumes disk = ListDiskVolumes(options.Source);
  for (const std::string& problem : disk.Table.Problems) {
    std::fprintf(stderr, "note: the partition table of %s: %s\n",
                 EscapedName(options.Source).c_str(), problem.c_str());
    log.Append("The partition table of " + options.Source + ": " + problem + "\n");
  }
  if (disk.Table.Kind.empty()) {
    if (options.Partition != 0) {
      Fail(options.Source + " has no partition table: it is read as one volume without " +
           "--partition");
      return kExitUsage;
    }
    if (!disk.Volumes.empty()) fileSystem = disk.Volumes.front().FileSystem;
    if (!fileSystem.empty()) return std::nullopt;
    // No table and no volume at the start: a table that was wiped leaves its volumes in place.
    const std::vector<SDiskVolume> lost = FindLostVolumes(options.Source);
    if (lost.empty()) return std::nullopt;
    const SDiskVolume& volume = lost.front();
    const std::string text =
        options.Source + " has no partition table; " + volume.Found + ": reading the volume there";
    Say("%s\n", EscapedText(text).c_str());
    log.Append(text + "\n");
    recovery.Partition = SSessionPartition{0, volume.Partition.FirstByte, volume.Partition.Bytes};
    fileSystem = volume.FileSystem;
    return std::nullopt;
  }
  std::vector<SDiskVolume> readable;
  const SDiskVolume* chosen = nullptr;
  std::string listed;
  for (const SDiskVolume& volume : disk.Volumes) {
    listed += "\n  " + DescribeVolume(volume);
    if (volume.Readable()) readable.push_back(volume);
    if (volume.Partition.Number == options.Partition) chosen = &volume;
  }
  if (options.Partition != 0 && !chosen) {
    Fail(options.Source + " has no partition " + std::to_string(options.Partition) +
         "; it has:" + (listed.empty() ? std::string(" none") : listed));
    return kExitUsage;
  }
  if (!chosen && readable.empty())
    return Fail(options.Source + " holds a partition table (" + disk.Table.Kind +
                ") but no partition with a " + SupportedFileSystemsText() +
                " file system:" + (listed.empty() ? std::string(" it lists none") : listed) +
                "\n--mode advanced searches any source");
  if (!chosen && readable.size() > 1) {
    const std::string text = "Reading " + DescribeVolumes(readable) + " of " + options.Source;
    Say("%s\n", EscapedText(text).c_str());
    log.Append(text + "\n");
    several = std::move(readable);
    return std::nullopt;
  }
  if (!chosen) chosen = &readable.front();
  const std::string text = "Reading " + DescribeVolume(*chosen) + " of " + options.Source;
  Say("%s\n", EscapedText(text).c_str());
  log.Append(text + "\n");
  recovery.Partition = SSessionPartition{chosen->Partition.Number, chosen->Partition.FirstByte,
                                         chosen->Partition.Bytes};
  fileSystem = chosen->FileSystem;
  return std::nullopt;
}

// Recover Deleted and Recover Formatted on several partitions of a whole disk: each one's reader,
// one scan through them all into a tree with a top folder per partition. A partition that cannot
// be opened or scanned is left out or partial, and the run is incomplete naming it.
int RunPartitionsRecover(const SRecoverOptions& options, CRecovery& recovery,
                         const std::vector<SDiskVolume>& volumes,
                         const std::vector<std::string>& names, CTerminalPrompter& terminal,
                         CActivityLog& log) {
  std::vector<std::string> failures;
  OpenRecoveryPartitions(recovery, volumes, failures);
  SRunOutcome outcome;
  for (const std::string& failure : failures) {
    std::fprintf(stderr, "%s\n", EscapedText(failure).c_str());
    log.Append(failure + "\n");
    outcome.Add(EOutcome::Incomplete, failure);
  }
  if (recovery.Partitions.empty()) return Fail("no partition of " + options.Source + " opens");
  for (SPartitionRead& read : recovery.Partitions)
    ChooseVolumeTypes(*read.Reader, names, log);
  log.Append("\n file(s) is/are selected.\n");
  const std::vector<std::string> typeExtensions = TypeExtensionsFor(names);

  CatchStopSignals();
  CConflictPrompter prompter(terminal, options.OnConflict);
  CPartitionsScan scan(recovery.Partitions);
  outcome.Merge(ScanSource(recovery, prompter, &scan));
  const bool stopped = scan.Result() == 0;
  if (stopped && outcome.IsWhole())
    outcome.Add(EOutcome::Incomplete, "the partitions' scan ended before their end");
  if (!recovery.Tree.Root()) return 1;
  if (options.List) PrintFoundTree(recovery, options.Filter, options.Format);
  recovery.ArrangeScannedTree(typeExtensions);
  const STreeTotals totals = ShowResults(recovery, stopped);
  if (!options.SaveSession.empty()) outcome.Merge(WriteSession(options, recovery, prompter));
  if (!options.List && totals.Files > 0)
    outcome.Merge(SaveFound(recovery, options.Output, options.Compress, prompter, options.Filter,
                            options.Report));
  return EndCommand("Recovery", outcome);
}

// Recover Deleted (quick) and Recover Formatted (advanced): the reader of the volume's file system.
int RunVolumeRecover(const SRecoverOptions& options, CTerminalPrompter& terminal,
                     CActivityLog& log) {
  CRecovery recovery(log);
  recovery.Mode = options.Mode == "deleted" ? ERecoveryMode::Deleted : ERecoveryMode::Formatted;
  recovery.View = options.KeepFolders ? ETreeView::ByFolder : ETreeView::ByType;
  recovery.SourceName = options.Source;
  struct stat st {};
  std::vector<std::string> names;
  if (auto failed = CheckRequest(options, st, names)) return *failed;

  const std::tm now = LocalNow();
  log.Append(PageBanner("Scan Selection Page", 99));
  log.Append(recovery.Mode == ERecoveryMode::Deleted ? "Quick scan is selected\n\n"
                                                     : "Advanced scan is selected\n\n");
  log.Append(PageBanner("Drive Selection Page"));
  LogDriveChoice(log, recovery.Mode, options.Source, now);
  log.Append(PageBanner("File(s) Selection Page"));

  // Without the right to read it no file system is seen; say why rather than "none recognised".
  if (AccessDenied(options.Source)) return Fail(OpenFailure(options.Source));
  std::string fileSystem;
  std::vector<SDiskVolume> several;
  if (auto failed = ChooseVolume(options, recovery, fileSystem, several, log)) return *failed;
  if (!several.empty())
    return RunPartitionsRecover(options, recovery, several, names, terminal, log);
  const std::string volumeName =
      !recovery.Partition ? options.Source
      : recovery.Partition->Number == 0
          ? "the volume at sector " + std::to_string(recovery.Partition->FirstByte / 512) + " of " +
                options.Source
          : "partition " + std::to_string(recovery.Partition->Number) + " of " + options.Source;
  SOpenResult opened = OpenRecoveryVolume(recovery);
  if (!opened.Opened()) {
    std::string message = volumeName + " " + opened.Reason;
    if (opened.Error == kErrorAccessDenied) message += kAccessHint;
    if (opened.Open == SOpenResult::EOpen::NotThisFileSystem ||
        opened.Open == SOpenResult::EOpen::Damaged)
      message += "; --mode advanced searches any source";
    return Fail(message);
  }
  if (opened.FromBackup)
    std::fprintf(stderr, "note: %s %s\n", EscapedName(volumeName).c_str(), opened.Reason.c_str());
  std::unique_ptr<CLogicalDisk> reader = std::move(opened.Reader);
  if (reader->DeviceSectorBytes != 0 && S_ISBLK(st.st_mode))
    std::fprintf(stderr,
                 "note: %s reports %u-byte sectors; its boot sector gives %u, which is used\n",
                 EscapedName(options.Source).c_str(), reader->DeviceSectorBytes,
                 reader->Volume().BytesPerSector);
  ChooseVolumeTypes(*reader, names, log);
  log.Append("\n file(s) is/are selected.\n");
  const std::vector<std::string> typeExtensions = TypeExtensionsFor(names);
  recovery.Reader = std::move(reader);

  CatchStopSignals();
  CConflictPrompter prompter(terminal, options.OnConflict);
  CReaderScan volumeScan(*recovery.Reader);
  SRunOutcome outcome = ScanSource(recovery, prompter, &volumeScan);
  const bool stopped = volumeScan.Result() == 0;
  if (stopped && outcome.IsWhole())
    outcome.Add(EOutcome::Incomplete, "the volume's scan ended before its end");
  if (!recovery.Tree.Root()) return 1;
  if (!volumeScan.LayoutRead() && recovery.Mode == ERecoveryMode::Deleted)
    return Fail("neither the MFT of " + options.Source +
                " nor its mirror can be read, so there are no records to list; --mode formatted "
                "searches the whole volume");
  if (options.List) PrintFoundTree(recovery, options.Filter, options.Format);
  recovery.ArrangeScannedTree(typeExtensions);
  const STreeTotals totals = ShowResults(recovery, stopped);
  if (!options.SaveSession.empty()) outcome.Merge(WriteSession(options, recovery, prompter));
  if (!options.List && totals.Files > 0)
    outcome.Merge(SaveFound(recovery, options.Output, options.Compress, prompter, options.Filter,
                            options.Report));
  return EndCommand("Recovery", outcome);
}

}  // namespace

int RunRecoverCommand(const SRecoverOptions& options, CTerminalPrompter& prompter,
                      CActivityLog& log) {
  TerminalPrompter = &prompter;
  if (options.Mode == "deleted" || options.Mode == "formatted") {
    if (options.FreeSpaceOnly)
      return Fail(
          "--free-space-only is for --mode advanced; the other modes read the file "
          "system's records");
    return RunVolumeRecover(options, prompter, log);
  }
  if (options.Partition != 0)
    return Fail(
        "--partition is for --mode deleted and formatted; --mode advanced searches the whole "
        "source, every partition and the space between them");
  struct stat st {};
  std::vector<std::string> selected;
  if (auto failed = CheckRequest(options, st, selected)) return *failed;
  if (std::find(selected.begin(), selected.end(), kOtherFilesName) != selected.end())
    return Fail(
        "--types other and everything choose files through a volume's file system: use "
        "--mode deleted or formatted (--mode advanced finds files by their signatures, "
        "of the listed types only)");
  if (options.KeepFolders)
    std::fprintf(stderr,
                 "note: --keep-folders has no effect in --mode advanced: carved items have no "
                 "folders and are saved by type\n");
  CRecovery recovery(log);
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = options.Source;
  recovery.SourceKind = S_ISBLK(st.st_mode) ? ESourceKind::Device : ESourceKind::ImageFile;
  recovery.FreeSpaceOnly = options.FreeSpaceOnly;

  const std::tm now = LocalNow();
  log.Append(PageBanner("Scan Selection Page", 99));
  log.Append("Exhustive scan is selected\n\n");
  LogDriveChoice(log, recovery.Mode, options.Source, now);
  if (BuildChosenScanners(recovery, selected) == 0) {
    prompter.Show("Please select file types.", "error", EIcon::Error, EButtons::Ok);
    return 1;
  }
  recovery.Source = std::make_unique<CPhysicalDisk>();
  if (!recovery.Source->Open(options.Source, recovery.SourceKind))
    return Fail(OpenFailure(options.Source));

  CatchStopSignals();
  // The listing says where each item lies as it is printed: the map is read first (limited to
  // free space, the scan reads it itself).
  if (options.List && !recovery.FreeSpaceOnly) ReadSourceSpace(recovery);
  const CStreamedListing listing(recovery, options.Filter, options.Format);
  SRunOutcome outcome = ScanSource(recovery, prompter, nullptr, options.List ? &listing : nullptr);
  const bool stopped = outcome.Kind == EOutcome::Stopped;
  CNode* root = recovery.Tree.Root();
  // The source could not be scanned; the worker has said why.
  if (!root) return EndCommand("Recovery", outcome);
  // A volume that could not be limited has been reported with every note already.
  if (recovery.FreeSpaceOnly && recovery.Space && recovery.Space->CarvedWhole() == 0)
    for (const std::string& note : recovery.Space->Notes())
      Say("Free space: %s\n", EscapedName(note).c_str());
  const STreeTotals totals = ShowResults(recovery, stopped);
  if (!options.SaveSession.empty()) outcome.Merge(WriteSession(options, recovery, prompter));
  // A listing has been printed as the scan went.
  if (!options.List && totals.Files > 0) {
    // The save reads through the source the scan used.
    if (recovery.Source) {
      outcome.Merge(SaveFound(recovery, options.Output, options.Compress, prompter, options.Filter,
                              options.Report));
    } else {
      prompter.Show("Drive disconnected, please reconnect the drive.", "Error", EIcon::Error,
                    EButtons::Ok);
      outcome.Add(EOutcome::Failed, "nothing was saved: the source is gone");
    }
  }
  return EndCommand("Recovery", outcome);
}

// --- Shared with the session and image commands -------------------------------------------------

int ExitStatus(const SRunOutcome& outcome) {
  switch (outcome.Kind) {
    case EOutcome::Whole:
      return kExitWhole;
    case EOutcome::Incomplete:
      return kExitIncomplete;
    case EOutcome::Stopped:
      return kExitStopped;
    case EOutcome::Failed:
      break;
  }
  return kExitFailed;
}

int EndCommand(std::string_view what, const SRunOutcome& outcome) {
  // A run that is not whole says so even with --quiet.
  if (outcome.IsWhole())
    Say("%s\n", OutcomeLine(what, outcome).c_str());
  else
    std::fprintf(stderr, "%s\n", OutcomeLine(what, outcome).c_str());
  return ExitStatus(outcome);
}

void PrintFoundTree(const CRecovery& recovery, const SItemFilter& filter, EFormat format) {
  if (format == EFormat::Json) return PrintItemsJson(recovery, filter);
  std::printf("%s/\n", EscapedName(recovery.SourceName).c_str());
  if (ReadsFileSystem(recovery.Mode))
    PrintVolumeTree(recovery, recovery.Tree.Root(), 1, filter);
  else
    PrintTree(recovery.Tree.Root(), 1, filter);
}

int SaveFoundItems(CRecovery& recovery, const std::string& output, bool compress,
                   const std::string& onConflict, const SItemFilter& filter,
                   const std::string& report, CTerminalPrompter& terminal) {
  TerminalPrompter = &terminal;
  CatchStopSignals();
  CConflictPrompter prompter(terminal, onConflict);
  return EndCommand("Recovery",
                    SaveFound(recovery, output, compress, prompter, filter, report, false));
}

std::optional<int> CheckReportPath(const std::string& report, const std::string& source) {
  if (report.empty()) return std::nullopt;
  if (const std::string refusal = CSourceGuard(source).Refusal(report, "The report file");
      !refusal.empty())
    return Fail(refusal);
  // Never written over, nor through a link: a name that is taken, or a folder that cannot be
  // opened as one (a link), is refused before the scan.
  COutputFolder folder;
  std::string name;
  if (const int err = OpenParentOf(report, folder, name))
    return Fail("cannot write the report " + report + ": " + std::strerror(err));
  struct stat st {};
  if (fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return Fail("the report " + report + " is there already; name a new file");
  return std::nullopt;
}

std::optional<int> PrepareOutputFolder(const std::string& output, const std::string& source) {
  // Checked first: a refused folder must not have been created on the drive being recovered.
  if (const std::string refusal = CSourceGuard(source).Refusal(output, "The output folder");
      !refusal.empty())
    return Fail(refusal);
  COutputFolder folder;
  if (const int err = folder.OpenOrMake(output))
    return Fail("cannot use output folder " + output + ": " + std::strerror(err));
  return std::nullopt;
}

CCreateDiskImage::EResult RunImagePage(CCreateDiskImage& copy, CMessagePump& pump,
                                       CTerminalPrompter& terminal) {
  TerminalPrompter = &terminal;
  CatchStopSignals();
  // What a rescuer watches, on standard error: redrawn on a terminal, else a line a pass.
  const bool live = isatty(STDERR_FILENO);
  std::string lastPass;
  RunPage(
      copy, pump,
      [&] {
        const SRescueProgress rescue = copy.Rescue();
        const std::string text = RescueProgressText(rescue);
        const std::string pass =
            std::to_string(static_cast<int>(rescue.Phase)) + "/" + std::to_string(rescue.Pass);
        if (live) {
          std::fprintf(stderr, "\r\033[K%3d %%  %s", copy.Percent(), text.c_str());
        } else if (pass != lastPass) {
          lastPass = pass;
          std::fprintf(stderr, "%d %%, %s\n", copy.Percent(), text.c_str());
        }
        std::fflush(stderr);
      },
      +[](const CCreateDiskImage& c) { return c.WorkerDone(); });
  if (live) std::fputc('\n', stderr);
  return copy.Result();
}

}  // namespace ornavel
