// ornavel-cli: the recovery wizard's flow for a terminal and for scripts.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ScanRun.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompter.h"
#include "log/ActivityLog.h"
#include "platform/SourceGuard.h"
#include "tree/SessionFile.h"

namespace {

constexpr const char* kUsage = R"(Usage:
  ornavel-cli drives [--mode deleted|formatted|advanced]
  ornavel-cli types
  ornavel-cli recover --mode deleted|formatted|advanced --source PATH [--types LIST]
                      (--output DIR [--compress] | --list) [--on-conflict ask|rename|skip]
                      [--keep-folders] [--save-session FILE] [--min-size BYTES]
                      [--complete-only] [--free-space-only] [--partition N]
  ornavel-cli session show FILE [--min-size BYTES]
  ornavel-cli session recover FILE --output DIR [--compress] [--on-conflict ask|rename|skip]
                      [--min-size BYTES] [--complete-only] [--force-source]
  ornavel-cli image create SOURCE [FILE] [--retries N] [--reverse] [--exact]

Common options:
  --log FILE    write the activity log to FILE, in a folder that exists (default:
                ~/.local/state/ornavel/ornavel-log.txt); never a drive, a link or the source
  --yes         answer yes to questions (Ctrl+C then stops at once)

recover:
  --mode         deleted: deleted files of a FAT16/FAT32/NTFS/exFAT volume, from its folders
                 formatted: folders and files of a FAT16/FAT32/NTFS/exFAT volume after a quick
                 format
                 advanced: every sector searched for the files' signatures (default)
  --source PATH  a device (/dev/sdb, /dev/mmcblk0p1) or a disk or volume image file; never
                 written to. Deleted and formatted modes on a whole disk (MBR or GPT) read the
                 partition that holds a FAT16/FAT32/NTFS/exFAT volume and say which; on a
                 disk whose table was wiped, the volume found where partitions usually begin
  --partition N  deleted and formatted modes on a whole disk: read partition N (numbered as
                 the table numbers them: 1 to 4 primary, 5 on logical); needed when several
                 partitions hold such a volume
  --types LIST   comma-separated names, extensions or photo, audio, video (default: all);
                 deleted and formatted modes also: other (files of every other extension or
                 of none) and everything (all types and the other files)
  --output DIR   save what is found into DIR/Ornavel HH.MM.SS (not on the source drive)
  --compress     save into one archive, DIR/Ornavel HH.MM.SS.zip, instead of a folder
  --keep-folders deleted and formatted modes: save each file under its old path on the volume
                 (folder by folder, with their dates) instead of in one folder per type;
                 advanced mode: no effect, carved items have no folders
  --list         print the found items instead of saving them
  --on-conflict  deleted and formatted modes, when a name already exists at the destination:
                 ask (default on a terminal; skip otherwise), rename (add the item's id), skip
  --save-session FILE
                 also write what was found to a recovery session FILE (.srs), to save it
                 again later without scanning
  --min-size BYTES
                 neither list nor save files smaller than BYTES (also for session)
  --complete-only
                 advanced: save only items whose end the format itself gave ("complete" in
                 --list), not those cut by the source's end or the next file, nor those whose
                 size was estimated (also for session recover)
  --free-space-only
                 advanced: on a FAT16/FAT32/NTFS/exFAT volume, or a disk whose partitions
                 hold them, search only the clusters the volumes mark free and the space
                 outside the volumes, so live files are not found again; a volume whose
                 allocation cannot be read is searched whole. --list then says of each item
                 whether it lies in free space or inside a live file

session:
  show           print a session's mode, source and found items
  recover        reopen the session's source and save its checked items (all when none is
                 checked) into DIR/Ornavel HH.MM.SS, without scanning again; refused when
                 the source is not the one the session was saved from (its size, first
                 sectors, sectors spread over it or serial number differ)
  --force-source recover from the source at the session's path even so

image create:    copy SOURCE (a device or image file, only read) into FILE (default: "Ornavel
                 Image File, <day>, <date>, <time>.img"; a folder gets that name inside), keeping
                 a rescue map, FILE.map, in GNU ddrescue's mapfile format: the readable areas
                 first, skipping past read errors, then the edges of each bad area sector by
                 sector, then the rest of it; unreadable sectors become zeros. The copy is
                 FILE.partial until it is done. Run the same command again to continue a copy
                 that was stopped, killed or lost its drive, or one ddrescue began with FILE.map
                 (the drive may have another name then; a different drive is refused). Ctrl+C
                 asks to stop and whether to keep the partial copy. Sector 0 of the image holds
                 the sector count (8 bytes at 432) and the sector size (2 bytes at 444), unless
                 --exact
  --retries N    read the sectors still bad N more times, each pass the other way (default 0)
  --reverse      copy, scrape and retry from the end of SOURCE backwards
  --exact        write the image bit for bit, with no header in sector 0: its hash is the
                 drive's where every sector was read
)";

void LogProgramLine(ornavel::CActivityLog& log, std::string_view title) {
  const std::string stars = std::string(120, '*') + "\n";
  log.Append(stars);
  log.Append(std::string(36, ' ') + std::string(title) + "\n");
  log.Append(stars);
}

// A whole number of bytes, digits only.
bool ParseByteCount(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoull(text);
  return true;
}

// A partition number as the table numbers them: 1 to 9999.
bool ParsePartitionNumber(const std::string& text, uint32_t& out) {
  uint64_t number = 0;
  if (!ParseByteCount(text, number) || number == 0 || number > 9999) return false;
  out = static_cast<uint32_t>(number);
  return true;
}

ornavel::ERecoveryMode ModeFromName(std::string_view name) {
  if (name == "deleted") return ornavel::ERecoveryMode::Deleted;
  if (name == "formatted") return ornavel::ERecoveryMode::Formatted;
  return ornavel::ERecoveryMode::Advanced;
}

// The source a command reads, which a log the user names must keep off: a session's is in its
// file.
std::string CommandSource(const std::string& command, const ornavel::SRecoverOptions& options,
                          const std::vector<std::string>& positional) {
  if (command == "recover") return options.Source;
  if (command == "image" && positional.size() >= 2) return positional[1];
  if (command == "session" && positional.size() == 2) {
    ornavel::SSession session;
    if (ornavel::ReadSessionFile(positional[1], session) != ornavel::ESessionRead::Ok) return {};
    const ornavel::CFoundTree tree(session.Root);
    return session.SourceName;
  }
  return {};
}

// Opens the log at the path the user named once the source guard allows it; the exit status
// when it cannot be used.
std::optional<int> UseNamedLog(ornavel::CActivityLog& log, const std::string& path,
                               const std::string& source) {
  if (path.empty()) return std::nullopt;  // an empty name keeps no log
  if (const std::string refusal = ornavel::CSourceGuard(source).Refusal(path, "The log file");
      !refusal.empty()) {
    ornavel::Fail(refusal);
    return 2;
  }
  const int err = log.SetPath(path);
  if (err == 0) return std::nullopt;
  // ENXIO: a FIFO no one reads.
  const char* why = err == ELOOP                    ? "it or its folder is a link"
                    : err == EINVAL || err == ENXIO ? "it is not a regular file"
                    : err == EPERM                  ? "it belongs to another user"
                    : err == ENOENT                 ? "its folder does not exist"
                                                    : std::strerror(err);
  ornavel::Fail("cannot write the log file " + path + ": " + why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  ornavel::SRecoverOptions options;
  std::optional<std::string> logPath;  // named by --log
  bool assumeYes = false;
  std::vector<std::string> positional;  // session and image: the action and its files
  uint64_t retries = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    std::string text;
    if (arg == "--yes")
      assumeYes = true;
    else if (arg == "--list")
      options.List = true;
    else if (arg == "--compress")
      options.Compress = true;
    else if (arg == "--keep-folders")
      options.KeepFolders = true;
    else if (arg == "--complete-only")
      options.Filter.CompleteOnly = true;
    else if (arg == "--free-space-only")
      options.FreeSpaceOnly = true;
    else if (arg == "--force-source")
      options.ForceSource = true;
    else if (arg == "--min-size")
      ok = value(text) && ParseByteCount(text, options.Filter.MinSize);
    else if (arg == "--retries")
      ok = value(text) && ParseByteCount(text, retries) && retries <= 1000 &&
           (options.Image.Retries = static_cast<uint32_t>(retries), true);
    else if (arg == "--reverse")
      options.Image.Reverse = true;
    else if (arg == "--exact")
      options.Image.Exact = true;
    else if (arg == "--partition")
      ok = value(text) && ParsePartitionNumber(text, options.Partition);
    else if (arg == "--log")
      ok = value(logPath.emplace());
    else if (arg == "--mode")
      ok = value(options.Mode);
    else if (arg == "--source")
      ok = value(options.Source);
    else if (arg == "--types")
      ok = value(options.Types);
    else if (arg == "--output")
      ok = value(options.Output);
    else if (arg == "--save-session")
      ok = value(options.SaveSession);
    else if ((command == "session" || command == "image") && arg.rfind("--", 0) != 0)
      positional.push_back(arg);
    else if (arg == "--on-conflict")
      ok = value(options.OnConflict) &&
           (options.OnConflict == "ask" || options.OnConflict == "rename" ||
            options.OnConflict == "skip");
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "ornavel-cli: unexpected or incomplete argument \"%s\"\n\n%s",
                   arg.c_str(), kUsage);
      return 2;
    }
  }

  ornavel::CTerminalPrompter prompter(assumeYes);
  ornavel::CActivityLog log;
  if (logPath) {
    if (auto refused = UseNamedLog(log, *logPath, CommandSource(command, options, positional)))
      return *refused;
  } else {
    log.SetPath(ornavel::DefaultLogPath().string(), ornavel::ELogFolder::Private);
  }
  log.SetPrompter(&prompter);
  LogProgramLine(log, "Ornavel");
  int status = 2;
  if (command == "drives")
    status = ornavel::RunDrivesCommand(ModeFromName(options.Mode), log);
  else if (command == "types")
    status = ornavel::RunTypesCommand();
  else if (command == "recover")
    status = ornavel::RunRecoverCommand(options, prompter, log);
  else if (command == "session")
    status = ornavel::RunSessionCommand(positional, options, prompter, log);
  else if (command == "image")
    status = ornavel::RunImageCommand(positional, options.Image, prompter, log);
  else
    std::fprintf(stderr, "ornavel-cli: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
  LogProgramLine(log, "Ornavel---End.");
  return status;
}
