// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Arguments.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <span>
#include <string_view>

#include "scan/TypeChoice.h"

namespace ornavel {
namespace {

// Turns the command line into an SCommandLine, or into an error text with the command it belongs
// to, and builds the usage texts. Each command has a usage text and a table of option rows; the
// parser joins the common rows with the command's, hands them to getopt_long and lets the matching
// row check and store its value. The first error ends the parse. Operands are counted and checked
// only after all the options have been read.
constexpr const char* kCommonUsage = R"(Usage:
  ornavel-cli COMMAND [OPTION...] [--] [OPERAND...]
  ornavel-cli COMMAND --help
  ornavel-cli --version
)";

// Goes after the usage of one command, but before the list of commands when the usage of all is
// printed.
constexpr const char* kCommonOptions = R"(
Common options (every command):
  --log FILE    write the activity log to FILE, in a folder that exists (default:
                ~/.local/state/ornavel/ornavel-log.txt); never a drive, a link or the source
  --yes         answer yes to questions (Ctrl+C then stops at once)
  --quiet       no progress lines and no summaries on stderr; errors and questions still
  --verbose     a progress line every 1 % when stderr is not a terminal, and the log file named
  --help        this command's usage
An option's value is the next word or follows an = (--log=FILE); -- ends the options.
)";

// Each command's text begins with a line break, because UsageText puts it straight after "Usage:"
// or after the text of the command before it.
constexpr const char* kDrivesUsage = R"(
  ornavel-cli drives [--mode deleted|formatted|advanced] [--format text|json]
                 list the drives and volumes a recovery can read
)";

constexpr const char* kTypesUsage = R"(
  ornavel-cli types [--format text|json]
                 list the supported file types by category
)";

constexpr const char* kRecoverUsage = R"(
  ornavel-cli recover --mode deleted|formatted|advanced --source PATH [--types LIST]
                      (--output DIR [--compress] | --list) [--on-conflict ask|rename|skip]
                      [--keep-folders] [--save-session FILE] [--report FILE.xml]
                      [--min-size SIZE] [--complete-only] [--free-space-only] [--partition N]
                      [--format text|json]
  --mode         deleted: deleted files of a FAT12/FAT16/FAT32/NTFS/exFAT volume, from its
                 folders
                 formatted: folders and files of a FAT12/FAT16/FAT32/NTFS/exFAT volume after
                 a quick format
                 advanced: every sector searched for the files' signatures (default)
  --source PATH  a device (/dev/sdb, /dev/mmcblk0p1) or a disk or volume image file; never
                 written to. Deleted and formatted modes on a whole disk (MBR or GPT) read
                 every partition that holds a FAT12/FAT16/FAT32/NTFS/exFAT volume, into one
                 tree with a folder per partition when there are several, and say which; on a
                 disk whose table was wiped, the volume found where partitions usually begin
  --partition N  deleted and formatted modes on a whole disk: read partition N only
                 (numbered as the table numbers them: 1 to 4 primary, 5 on logical)
  --types LIST   comma-separated names, extensions or photo, audio, video (default: all);
                 deleted and formatted modes also: other (files of every other extension or
                 of none) and everything (all types and the other files)
  --output DIR   save what is found into DIR/Ornavel HH.MM.SS (not on the source drive)
  --compress     save into one archive, DIR/Ornavel HH.MM.SS.zip, instead of a folder
  --keep-folders deleted and formatted modes: save each file under its old path on the volume
                 (folder by folder, with their dates) instead of in one folder per type;
                 advanced mode: no effect, carved items have no folders
  --list         print the found items on stdout instead of saving them
  --format       text (default) or json: --list as JSON Lines, one object per item
  --on-conflict  deleted and formatted modes, when a name already exists at the destination:
                 ask (default on a terminal; skip otherwise), rename (add the item's id), skip
  --save-session FILE
                 also write what was found to a recovery session FILE (.srs), to save it
                 again later without scanning
  --report FILE.xml
                 after the save, write a DFXML report of every file saved to FILE.xml (a new
                 file, not on the source drive): its name in the output, size, byte runs on
                 the source (fill="0" where zeros stand for bytes that could not be read) and
                 SHA-256; a report not written fails the run
  --min-size SIZE
                 neither list nor save files smaller than SIZE: bytes, or with a suffix
                 k, M, G, T (1000s) or KiB, MiB, GiB, TiB (1024s): 100k, 2MiB
  --complete-only
                 advanced: save only items whose end the format itself gave ("complete" in
                 --list), not those cut by the source's end or the next file, nor those whose
                 size was estimated (also for session recover)
  --free-space-only
                 advanced: on a FAT12/FAT16/FAT32/NTFS/exFAT volume, or a disk whose partitions
                 hold them, search only the clusters the volumes mark free and the space
                 outside the volumes, so live files are not found again; a volume whose
                 allocation cannot be read is searched whole. --list then says of each item
                 whether it lies in free space or inside a live file
)";

constexpr const char* kSessionUsage = R"(
  ornavel-cli session show FILE [--min-size SIZE] [--format text|json]
  ornavel-cli session recover FILE --output DIR [--compress] [--on-conflict ask|rename|skip]
                      [--min-size SIZE] [--complete-only] [--force-source] [--report FILE.xml]
  show           print a session's mode, source and found items
  recover        reopen the session's source and save its checked items (all when none is
                 checked) into DIR/Ornavel HH.MM.SS, without scanning again; refused when
                 the source is not the one the session was saved from (its size, first
                 sectors, sectors spread over it or serial number differ)
  --force-source recover from the source at the session's path even so
  --output, --compress, --on-conflict, --min-size, --complete-only, --report, --format: as
                 for recover
)";

constexpr const char* kImageUsage = R"(
  ornavel-cli image create SOURCE [FILE] [--retries N] [--reverse] [--exact]
                          [--report FILE.xml]
                 copy SOURCE (a device or image file, only read) into FILE (default: "Ornavel
                 Image File, <day>, <date>, <time>.img"; a folder gets that name inside),
                 keeping a rescue map, FILE.map, in GNU ddrescue's mapfile format: the readable
                 areas first, skipping past read errors, then the edges of each bad area sector
                 by sector, then the rest of it; unreadable sectors become zeros. The copy is
                 FILE.partial until it is done. Run the same command again to continue a copy
                 that was stopped, killed or lost its drive, or one ddrescue began with
                 FILE.map (the drive may have another name then; a different drive is
                 refused). Ctrl+C asks to stop and whether to keep the partial copy. Sector 0
                 of the image holds the sector count (8 bytes at 432) and the sector size
                 (2 bytes at 444), unless --exact
  --retries N    read the sectors still bad N more times, each pass the other way (default 0)
  --reverse      copy, scrape and retry from the end of SOURCE backwards
  --exact        write the image bit for bit, with no header in sector 0: its hash is the
                 drive's where every sector was read
  --report FILE.xml
                 write a DFXML report of the image (a new file, not on the source): its size,
                 SHA-256, and byte runs: the source's bytes where they were read, zeros (a
                 run with fill="0") where they could not be, and the header's bytes
)";

// One option of a command: its name, whether it takes a value, and what it does to the command
// line; Apply returns what is wrong with the value, empty when it is taken.
struct SOptionRow {
  // Without the leading dashes, as getopt_long wants it; messages add them.
  const char* Name;
  bool TakesValue;
  // A plain function pointer, so the rows' lambdas capture nothing and reach the result only
  // through line. An option without a value gets an empty string here.
  std::string (*Apply)(SCommandLine& line, const std::string& value);
};

// Takes value only if it equals one of the choices, case included, and leaves out as it was
// otherwise. The choices passed over are gathered for the message on the way, so a format of "xml"
// gives: unknown --format "xml" (use text, json).
std::string Choice(std::string& out, const std::string& value, const char* option,
                   std::initializer_list<std::string_view> choices) {
  std::string listed;
  for (std::string_view choice : choices) {
    if (value == choice) {
      out = value;
      return {};
    }
    listed += (listed.empty() ? "" : ", ") + std::string(choice);
  }
  return "unknown " + std::string(option) + " \"" + value + "\" (use " + listed + ")";
}

// Wraps ParseSize in the rows' convention: an empty string means the value was taken.
std::string Size(uint64_t& out, const std::string& value, const char* option) {
  if (ParseSize(value, out)) return {};
  return "invalid " + std::string(option) + " \"" + value +
         "\" (bytes, or with k, M, G, T, KiB, MiB, GiB, TiB)";
}

// These come first in the parser's joined table, whatever the command. In each lambda the comma
// expression stores the value and then yields the empty string that means no error.
const SOptionRow kCommonRows[] = {
    {"log", true,
     [](SCommandLine& l, const std::string& v) { return (l.LogPath = v, std::string()); }},
    {"yes", false,
     [](SCommandLine& l, const std::string&) { return (l.AssumeYes = true, std::string()); }},
    {"quiet", false,
     [](SCommandLine& l, const std::string&) { return (l.Quiet = true, std::string()); }},
    {"verbose", false,
     [](SCommandLine& l, const std::string&) { return (l.Verbose = true, std::string()); }},
    {"help", false,
     [](SCommandLine& l, const std::string&) { return (l.Help = true, std::string()); }},
};

// The rows from here to the tables are named because more than one command can list them; an
// option of a single command is written straight into that command's table.
const SOptionRow kModeRow = {
    "mode", true, [](SCommandLine& l, const std::string& v) {
      return Choice(l.Options.Mode, v, "--mode", {"deleted", "formatted", "advanced"});
    }};
const SOptionRow kFormatRow = {
    "format", true, [](SCommandLine& l, const std::string& v) {
      // Choice works on strings while the option is kept as an enum, hence the local. A wrong
      // value leaves it empty and sets Text, which does not matter since the error returned ends
      // the parse.
      std::string format;
      std::string error = Choice(format, v, "--format", {"text", "json"});
      l.Options.Format = format == "json" ? EFormat::Json : EFormat::Text;
      return error;
    }};
const SOptionRow kMinSizeRow = {"min-size", true, [](SCommandLine& l, const std::string& v) {
                                  return Size(l.Options.Filter.MinSize, v, "--min-size");
                                }};
const SOptionRow kOutputRow = {"output", true, [](SCommandLine& l, const std::string& v) {
                                 return (l.Options.Output = v, std::string());
                               }};
const SOptionRow kCompressRow = {"compress", false, [](SCommandLine& l, const std::string&) {
                                   return (l.Options.Compress = true, std::string());
                                 }};
const SOptionRow kOnConflictRow = {
    "on-conflict", true, [](SCommandLine& l, const std::string& v) {
      return Choice(l.Options.OnConflict, v, "--on-conflict", {"ask", "rename", "skip"});
    }};
const SOptionRow kCompleteOnlyRow = {"complete-only", false,
                                     [](SCommandLine& l, const std::string&) {
                                       return (l.Options.Filter.CompleteOnly = true, std::string());
                                     }};

const SOptionRow kReportRow = {"report", true, [](SCommandLine& l, const std::string& v) {
                                 return (l.Options.Report = v, std::string());
                               }};

// A command takes the options of its own table and the common ones, no others: --source after
// drives is reported as unknown. An option added to a table needs its line in the usage text as
// well, as neither is made from the other.
const SOptionRow kDrivesRows[] = {kModeRow, kFormatRow};
const SOptionRow kTypesRows[] = {kFormatRow};
const SOptionRow kRecoverRows[] = {
    kModeRow,
    kFormatRow,
    kMinSizeRow,
    kOutputRow,
    kCompressRow,
    kOnConflictRow,
    kCompleteOnlyRow,
    kReportRow,
    {"source", true,
     [](SCommandLine& l, const std::string& v) { return (l.Options.Source = v, std::string()); }},
    {"types", true,
     [](SCommandLine& l, const std::string& v) {
       std::string unknown;
       // The list is resolved here only to refuse an unknown name before any work begins; what is
       // kept is the text itself, not the selection.
       if (!SelectTypes(v, unknown))
         return "unknown file type \"" + unknown + "\" (see: ornavel-cli types)";
       return (l.Options.Types = v, std::string());
     }},
    {"list", false,
     [](SCommandLine& l, const std::string&) { return (l.Options.List = true, std::string()); }},
    {"keep-folders", false,
     [](SCommandLine& l, const std::string&) {
       return (l.Options.KeepFolders = true, std::string());
     }},
    {"save-session", true,
     [](SCommandLine& l, const std::string& v) {
       return (l.Options.SaveSession = v, std::string());
     }},
    {"free-space-only", false,
     [](SCommandLine& l, const std::string&) {
       return (l.Options.FreeSpaceOnly = true, std::string());
     }},
    {"partition", true,
     [](SCommandLine& l, const std::string& v) {
       uint64_t number = 0;
       // The tests run in this order so that std::stoull sees one to four digits and cannot throw.
       // The number is assigned inside the condition to refuse zero as well: "0012" gives 12,
       // while "0", "-1" and "12345" are errors.
       if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 4 ||
           (number = std::stoull(v)) == 0)
         return "invalid --partition \"" + v + "\" (a partition number, 1 to 9999)";
       return (l.Options.Partition = static_cast<uint32_t>(number), std::string());
     }},
};
const SOptionRow kSessionRows[] = {
    kFormatRow,
    kMinSizeRow,
    kOutputRow,
    kCompressRow,
    kOnConflictRow,
    kCompleteOnlyRow,
    kReportRow,
    {"force-source", false,
     [](SCommandLine& l, const std::string&) {
       return (l.Options.ForceSource = true, std::string());
     }},
};

const SOptionRow kImageRows[] = {
    kReportRow,
    {"retries", true,
     [](SCommandLine& l, const std::string& v) {
       // As with the partition number, the digit and length tests come before std::stoul so that
       // it cannot throw. Zero is allowed here, and four digits can still be too many: "1000" is
       // taken, "1001" is not.
       if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 4 ||
           std::stoul(v) > 1000)
         return "invalid --retries \"" + v + "\" (a number of passes, 0 to 1000)";
       return (l.Options.Image.Retries = static_cast<uint32_t>(std::stoul(v)), std::string());
     }},
    {"reverse", false,
     [](SCommandLine& l, const std::string&) {
       return (l.Options.Image.Reverse = true, std::string());
     }},
    {"exact", false,
     [](SCommandLine& l, const std::string&) {
       return (l.Options.Image.Exact = true, std::string());
     }},
};

// Ties a command word to its usage text and its own options. Rows only views the table, which must
// outlive it; the tables here are constants at namespace scope.
struct SCommand {
  const char* Name;
  const char* Usage;
  std::span<const SOptionRow> Rows;
};

// The order here is the order in which UsageText prints the commands.
const SCommand kCommands[] = {
    {"drives", kDrivesUsage, kDrivesRows},    {"types", kTypesUsage, kTypesRows},
    {"recover", kRecoverUsage, kRecoverRows}, {"session", kSessionUsage, kSessionRows},
    {"image", kImageUsage, kImageRows},
};

// Matches the whole word, case included; unlike long options, commands cannot be shortened.
// Returns null for an unknown or empty name.
const SCommand* FindCommand(std::string_view name) {
  for (const SCommand& command : kCommands)
    if (name == command.Name) return &command;
  return nullptr;
}

// getopt_long's ids of the table's options, past every short option character.
constexpr int kFirstId = 1000;

// A filled first field marks success; the error stays empty.
SParsed Accepted(const SCommandLine& line) {
  return {line, {}, line.Command};
}

// The missing command line marks the failure. The command is null when the error comes before one
// was recognised, and its name is then empty.
SParsed UsageError(const SCommand* command, std::string error) {
  return {std::nullopt, std::move(error), command ? command->Name : ""};
}

}  // namespace

// Splits the text into leading digits and a suffix, finds the suffix's unit and multiplies with
// both steps checked for overflow. "2MiB" has one digit and the suffix "MiB", so it gives 2 *
// 1048576 = 2097152. Whatever is not digits plus a listed suffix fails: "1.5M" leaves ".5M", and a
// space or a sign does not match either. On failure out is not touched.
bool ParseSize(const std::string& text, uint64_t& out) {
  size_t digits = 0;
  // The cast is needed because std::isdigit is undefined for negative values, which a plain char
  // can hold for bytes past ASCII.
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
    ++digits;
  // UINT64_MAX has 20 digits, so longer numbers are refused at once, even those that are long only
  // through leading zeros.
  if (digits == 0 || digits > 20) return false;
  const std::string_view suffix = std::string_view(text).substr(digits);
  struct SSuffix {
    std::string_view Name;
    uint64_t Unit;
  };
  static constexpr uint64_t k = 1000, Ki = 1024;
  // Compared exactly, so case counts: "k" and "K" are both listed, but "m" is not a size. The
  // empty suffix stands for plain bytes.
  static constexpr SSuffix kSuffixes[] = {
      {"", 1},
      {"B", 1},
      {"k", k},
      {"K", k},
      {"kB", k},
      {"KB", k},
      {"M", k * k},
      {"MB", k * k},
      {"G", k * k * k},
      {"GB", k * k * k},
      {"T", k * k * k * k},
      {"TB", k * k * k * k},
      {"Ki", Ki},
      {"KiB", Ki},
      {"Mi", Ki * Ki},
      {"MiB", Ki * Ki},
      {"Gi", Ki * Ki * Ki},
      {"GiB", Ki * Ki * Ki},
      {"Ti", Ki * Ki * Ki * Ki},
      {"TiB", Ki * Ki * Ki * Ki},
  };
  for (const SSuffix& unit : kSuffixes) {
    if (suffix != unit.Name) continue;
    uint64_t number = 0;
    for (size_t i = 0; i < digits; ++i) {
      const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
      // Tested before the step, as unsigned arithmetic would wrap silently. With number at
      // 1844674407370955161 a digit of 5 still fits and gives UINT64_MAX; for a 6 the limit drops
      // to 1844674407370955160 and the size is refused.
      if (number > (UINT64_MAX - digit) / 10) return false;
      number = number * 10 + digit;
    }
    // The same guard for the unit: 16777215TiB fits, while 16777216TiB would be exactly 2^64 and
    // wrap to zero.
    if (number > UINT64_MAX / unit.Unit) return false;
    out = number * unit.Unit;
    return true;
  }
  return false;
}

// Gives the usage of one command, or the general usage with every command's text when the name is
// empty or unknown, so a caller can pass on the command of a failed parse as it is.
std::string UsageText(const std::string& command) {
  if (const SCommand* found = FindCommand(command))
    return std::string("Usage:") + found->Usage + kCommonOptions;
  std::string text = std::string(kCommonUsage) + kCommonOptions;
  text += "\nCommands:";
  for (const SCommand& each : kCommands)
    text += each.Usage;
  return text;
}

// Takes the first word as the command, reads the options with getopt_long and then checks the
// operands. It writes getopt's global state, so two threads must not parse at once.
SParsed ParseCommandLine(int argc, char** argv) {
  SCommandLine line;
  if (argc < 2) return UsageError(nullptr, "no command given");
  const std::string first = argv[1];
  // Recognised only as the first word, and whatever follows is ignored. Among a command's options
  // --version is unknown.
  if (first == "--version") {
    line.Version = true;
    return Accepted(line);
  }
  if (first == "--help" || first == "-h") {
    line.Help = true;
    return Accepted(line);
  }
  const SCommand* command = FindCommand(first);
  if (!command) return UsageError(nullptr, "unknown command \"" + first + "\"");
  line.Command = first;

  // A row's position in this vector is its getopt id less kFirstId, so the order must not change
  // once the options are built. For recover, "log" is 0 with id 1000, and "mode", the first after
  // the five common rows, is 5 with id 1005.
  std::vector<const SOptionRow*> rows;
  for (const SOptionRow& row : kCommonRows)
    rows.push_back(&row);
  for (const SOptionRow& row : command->Rows)
    rows.push_back(&row);
  std::vector<option> options;
  for (size_t i = 0; i < rows.size(); ++i)
    options.push_back({rows[i]->Name, rows[i]->TakesValue ? required_argument : no_argument,
                       nullptr, static_cast<int>(kFirstId + i)});
  // getopt_long finds the end of the table by this all-zero entry.
  options.push_back({nullptr, 0, nullptr, 0});

  // getopt_long reads from argv[1] on, the command word in argv[0]'s place.
  std::vector<char*> words(argv + 1, argv + argc);
  // Keeps the null that ends an argv; count leaves it out.
  words.push_back(nullptr);
  const int count = argc - 1;
  opterr = 0;  // its messages are ours, naming the word
  optind = 0;  // a fresh scan (and glibc's reinitialisation)
  for (;;) {
    // The leading colon makes a missing value return ':' rather than '?', so the two get different
    // messages. GNU getopt_long also moves operands behind the options, so options may follow
    // operands; it reorders the copy in words, not the caller's argv.
    const int id = getopt_long(count, words.data(), ":h", options.data(), nullptr);
    if (id == -1) break;
    // The word just read: getopt_long has moved past it.
    const std::string word = words[std::clamp(optind - 1, 0, count - 1)];
    // Only the short -h arrives here; --help has a row of its own and goes through Apply.
    if (id == 'h') {
      line.Help = true;
      continue;
    }
    if (id == ':') return UsageError(command, "option \"" + word + "\" needs a value");
    if (id == '?') {
      // An option that takes no value was given one: getopt_long names it by its id.
      if (optopt >= kFirstId)
        return UsageError(command,
                          "option \"--" +
                              std::string(rows[static_cast<size_t>(optopt - kFirstId)]->Name) +
                              "\" takes no value");
      // A character here is an unknown short option. It is zero for a long name that is unknown or
      // fits several options, which the lines below tell apart.
      if (optopt != 0)
        return UsageError(command, "unknown option \"-" +
                                       std::string(1, static_cast<char>(optopt)) + "\" for " +
                                       line.Command);
      // Drops a value given with =, so "--co=1" is looked up and reported as "--co".
      const std::string name = word.substr(0, word.find('='));
      // Lists the options that begin with what was typed, since getopt_long takes any unambiguous
      // shortening. For recover "--co" gathers "--compress, --complete-only".
      std::string matches;
      for (const SOptionRow* row : rows)
        if (name.size() > 2 && std::string_view(row->Name).starts_with(name.substr(2)))
          matches += (matches.empty() ? "--" : ", --") + std::string(row->Name);
      // The comma is there only when at least two names were joined.
      if (matches.find(',') != std::string::npos)
        return UsageError(command, "ambiguous option \"" + name + "\" (" + matches + ")");
      return UsageError(command, "unknown option \"" + name + "\" for " + line.Command);
    }
    // Every other id was handled above, so this one is kFirstId plus an index into rows.
    const SOptionRow& row = *rows[static_cast<size_t>(id - kFirstId)];
    // optarg is null for an option without a value, and a std::string must not be built from null.
    if (std::string error = row.Apply(line, optarg ? optarg : ""); !error.empty())
      return UsageError(command, error);
  }
  // After the scan optind is the first word that is not an option, and the operands stand together
  // from there on.
  for (int i = optind; i < count; ++i)
    line.Operands.push_back(words[static_cast<size_t>(i)]);
  // Comes before the operand checks so that "image --help" is not refused for its missing
  // operands. A wrong option ahead of it has already ended the parse.
  if (line.Help) return Accepted(line);
  // The operands each command takes: none, "show|recover FILE", "create SOURCE [FILE]".
  const std::vector<std::string>& operands = line.Operands;
  const bool session = line.Command == "session", image = line.Command == "image";
  // The action word counts as an operand: session takes exactly two, image two or three, and the
  // other commands none.
  const size_t fewest = session || image ? 2 : 0, most = session ? 2 : image ? 3 : 0;
  // Checked before the counts, so that "session open" is told its action is unknown rather than
  // that a file is missing.
  if (!operands.empty() && ((session && operands[0] != "show" && operands[0] != "recover") ||
                            (image && operands[0] != "create")))
    return UsageError(command, "unknown " + line.Command + " action \"" + operands[0] + "\"");
  // The operand at index most is the first one too many: in "image create a b c" most is 3 and "c"
  // is named.
  if (operands.size() > most)
    return UsageError(command, "unexpected operand \"" + operands[most] + "\" for " + line.Command);
  // Only session and image have a minimum above zero, so what is not session here is image.
  if (operands.size() < fewest)
    return UsageError(command, session ? "session show and session recover need a session FILE"
                                       : "image create needs a SOURCE");
  return Accepted(line);
}

}  // namespace ornavel
