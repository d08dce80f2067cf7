// SPDX-License-Identifier: GPL-3.0-or-later
// The DFXML report of a save (--report): valid against the DFXML schema shipped in
// tests/data/dfxml, one fileobject per file in the output with the SHA-256 of its bytes, byte
// runs where those bytes lie in the image, zeros the source did not give as fill runs, and a
// report path the run may not write refused before anything is scanned.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

#include "app/DfxmlReport.h"
#include "platform/NameText.h"
#include "tests/CliSupport.h"
#include "tests/FatFixtures.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

const fs::path kSample = SourceDir() / "samples" / "sample.img";
const fs::path kSchema = SourceDir() / "tests" / "data" / "dfxml" / "dfxml.xsd";

struct SRun {
  uint64_t FileOffset = 0;
  uint64_t Length = 0;
  std::optional<uint64_t> ImageOffset;
  std::string Fill;
};

struct SFileObject {
  std::string Name;
  uint64_t Size = 0;
  std::vector<SRun> Runs;
  std::string Sha256;
};

std::string Text(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

bool Named(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

// The report's fileobjects, read by libxml2 (any other parser would do).
std::vector<SFileObject> FileObjects(const std::string& document) {
  std::vector<SFileObject> objects;
  xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "report.xml",
                              nullptr, XML_PARSE_NONET);
  if (!doc) return objects;
  for (xmlNode* object = xmlDocGetRootElement(doc)->children; object; object = object->next) {
    if (!Named(object, "fileobject")) continue;
    SFileObject file;
    for (xmlNode* field = object->children; field; field = field->next) {
      if (Named(field, "filename")) file.Name = Text(field);
      if (Named(field, "filesize")) file.Size = std::stoull(Text(field));
      if (Named(field, "hashdigest") && Attribute(field, "type") == "sha256")
        file.Sha256 = Text(field);
      if (!Named(field, "byte_runs")) continue;
      for (xmlNode* run = field->children; run; run = run->next) {
        if (!Named(run, "byte_run")) continue;
        SRun each{std::stoull(Attribute(run, "file_offset")), std::stoull(Attribute(run, "len")),
                  std::nullopt, Attribute(run, "fill")};
        if (const std::string at = Attribute(run, "img_offset"); !at.empty())
          each.ImageOffset = std::stoull(at);
        file.Runs.push_back(each);
      }
    }
    objects.push_back(file);
  }
  xmlFreeDoc(doc);
  return objects;
}

// xmllint's verdict on the report against the shipped schema; empty when it validates.
std::string SchemaErrors(const fs::path& report) {
  std::string output;
  const int status = RunCommand(
      "xmllint --noout --nonet --schema " + Quoted(kSchema) + " " + Quoted(report) + " 2>&1",
      output);
  return status == 0 ? std::string() : output;
}

std::string Sha256Sum(const fs::path& file) {
  const std::string line = RunCommand("sha256sum " + Quoted(file));
  return line.substr(0, line.find(' '));
}

// len bytes at offset of the image, as dd reads them.
std::vector<uint8_t> ImageBytes(const fs::path& image, uint64_t offset, uint64_t length,
                                const fs::path& scratch) {
  RunCommand("dd if=" + Quoted(image) + " of=" + Quoted(scratch) +
             " iflag=skip_bytes,count_bytes bs=64K skip=" + std::to_string(offset) +
             " count=" + std::to_string(length) + " status=none");
  return ReadFile(scratch);
}

// The one folder a save made in out.
fs::path MadeFolder(const fs::path& out) {
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.is_directory()) return entry.path();
  return {};
}

// Every file in the output is one fileobject under its path there, of its size and hash, and its
// runs cover it from its first byte to its last.
void ExpectReportDescribesOutput(const std::vector<SFileObject>& objects, const fs::path& made) {
  std::map<std::string, const SFileObject*> byName;
  for (const SFileObject& object : objects)
    byName[object.Name] = &object;
  const std::vector<fs::path> saved = SavedFiles(made);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(byName.size(), saved.size());
  EXPECT_EQ(objects.size(), saved.size());
  for (const fs::path& file : saved) {
    SCOPED_TRACE(file);
    const auto found = byName.find(file.string());
    ASSERT_NE(found, byName.end());
    const SFileObject& object = *found->second;
    EXPECT_EQ(object.Size, fs::file_size(made / file));
    EXPECT_EQ(object.Sha256, Sha256Sum(made / file));
    uint64_t covered = 0;
    for (const SRun& run : object.Runs) {
      EXPECT_EQ(run.FileOffset, covered);
      covered += run.Length;
    }
    EXPECT_EQ(covered, object.Size);
  }
}

class DfxmlReport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingTools({"xmllint", "sha256sum", "dd"}); !missing.empty())
      GTEST_MESSAGE_("", MissingResult()) << missing << " missing: the report is checked by them";
  }
  std::string Log() const { return " --quiet --log " + Quoted(Dir.Path / "log.txt"); }
  CTempDir Dir;
};

// A carved save, into a folder and into a ZIP: every file named as the output holds it, hashed
// as written, and each run's bytes are those at its img_offset in the image.
TEST_F(DfxmlReport, ACarvedSavesRunsPointAtItsBytesInTheImage) {
  REQUIRE_TOOLS("the archive is unpacked by Python's zipfile", "python3");
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "into a ZIP" : "into a folder");
    const fs::path out = Dir.Path / (compress ? "zip" : "folder");
    const fs::path report = Dir.Path / (compress ? "zip.xml" : "folder.xml");
    fs::create_directory(out);
    const SCommandResult result =
        RunCli("recover --mode advanced --source " + Quoted(kSample) + " --output " + Quoted(out) +
               (compress ? " --compress" : "") + " --report " + Quoted(report) + Log());
    ASSERT_EQ(result.Status, 0) << result.Output;
    EXPECT_EQ(SchemaErrors(report), "");
    fs::path made = MadeFolder(out);
    if (compress) {
      made = Dir.Path / "unpacked";
      const fs::path zip = fs::directory_iterator(out)->path();
      ASSERT_EQ(RunCommand("python3 -m zipfile -e " + Quoted(zip) + " " + Quoted(made) + " 2>&1"),
                "");
    }
    const std::vector<SFileObject> objects = FileObjects(ReadFileText(report));
    ExpectReportDescribesOutput(objects, made);
    for (const SFileObject& object : objects) {
      SCOPED_TRACE(object.Name);
      ASSERT_EQ(object.Runs.size(), 1u);  // a whole carved item is one run
      const SRun& run = object.Runs.front();
      ASSERT_TRUE(run.ImageOffset.has_value());
      EXPECT_EQ(run.Fill, "");
      const std::vector<uint8_t> file = ReadFile(made / object.Name);
      EXPECT_EQ(ImageBytes(kSample, *run.ImageOffset, run.Length, Dir.Path / "run"), file);
    }
  }
}

// Recover Deleted from a FAT32 volume made by mkfs.fat, alone and inside a partitioned disk:
// every file named and hashed, and its runs are its clusters, each where its bytes lie in the
// image read (from the disk's first byte, not the partition's).
TEST_F(DfxmlReport, ARecoverDeletedSavesRunsAreItsClustersInTheImage) {
  REQUIRE_FAT_FIXTURES();
  REQUIRE_TOOLS("the disk is partitioned by sfdisk", "sfdisk");
  const fs::path volume = FatFixtureDir() / "fat32.img", disk = Dir.Path / "disk.img";
  constexpr uint64_t kFirstSector = 2048;
  const uint64_t volumeBytes = fs::file_size(volume);
  std::vector<uint8_t> bytes((kFirstSector + 2048) * 512 + volumeBytes);
  const std::vector<uint8_t> volumeImage = ReadFile(volume);
  std::copy(volumeImage.begin(), volumeImage.end(), bytes.begin() + kFirstSector * 512);
  WriteFile(disk, bytes);
  std::string sfdisk;
  ASSERT_EQ(
      RunCommand("echo 'start=" + std::to_string(kFirstSector) +
                     ", size=" + std::to_string(volumeBytes / 512) +
                     ", type=c' | sfdisk -q --wipe-partitions never " + Quoted(disk) + " 2>&1",
                 sfdisk),
      0)
      << sfdisk;
  for (const fs::path& source : {volume, disk}) {
    SCOPED_TRACE(source);
    const fs::path out = Dir.Path / ("out-" + source.stem().string());
    const fs::path report = Dir.Path / (source.stem().string() + ".xml");
    fs::create_directory(out);
    const SCommandResult result =
        RunCli("recover --mode deleted --source " + Quoted(source) + " --output " + Quoted(out) +
               " --report " + Quoted(report) + Log());
    ASSERT_EQ(result.Status, 0) << result.Output;
    EXPECT_EQ(SchemaErrors(report), "");
    const std::vector<SFileObject> objects = FileObjects(ReadFileText(report));
    const fs::path made = MadeFolder(out);
    ExpectReportDescribesOutput(objects, made);
    for (const SFileObject& object : objects) {
      SCOPED_TRACE(object.Name);
      const std::vector<uint8_t> file = ReadFile(made / object.Name);
      for (const SRun& run : object.Runs) {
        ASSERT_TRUE(run.ImageOffset.has_value());
        if (source == disk) EXPECT_GE(*run.ImageOffset, kFirstSector * 512);
        EXPECT_EQ(run.Fill, "");
        ASSERT_LE(run.FileOffset + run.Length, file.size());
        const auto from = file.begin() + static_cast<long>(run.FileOffset);
        EXPECT_EQ(ImageBytes(source, *run.ImageOffset, run.Length, Dir.Path / "run"),
                  std::vector<uint8_t>(from, from + static_cast<long>(run.Length)));
      }
    }
  }
}

// The runs of a file as written, the zeros split off: inside a run, across two runs, at the
// file's end, and in a run that has no place on the source.
TEST(DfxmlRuns, ZerosAreSplitOffTheRunsWritten) {
  struct SWrite {
    uint64_t Length;
    std::optional<uint64_t> From;
  };
  struct SCase {
    const char* Name;
    std::vector<SWrite> Writes;
    std::vector<std::pair<uint64_t, uint64_t>> Zeros;
    std::vector<SByteRun> Runs;
  } const cases[] = {
      {"contiguous writes join", {{512, 4096}, {512, 4608}}, {}, {{0, 1024, 4096, true, false}}},
      {"a jump on the source starts a run",
       {{512, 4096}, {512, 8192}},
       {},
       {{0, 512, 4096, true, false}, {512, 512, 8192, true, false}}},
      {"zeros inside a run",
       {{2048, 4096}},
       {{512, 512}},
       {{0, 512, 4096, true, false}, {512, 512, 0, false, true}, {1024, 1024, 5120, true, false}}},
      {"zeros across two runs",
       {{1024, 4096}, {1024, 9000}},
       {{512, 1024}},
       {{0, 512, 4096, true, false},
        {512, 512, 0, false, true},
        {1024, 512, 0, false, true},
        {1536, 512, 9512, true, false}}},
      {"zeros at the end, no place known",
       {{1000, std::nullopt}},
       {{600, 400}},
       {{0, 600, 0, false, false}, {600, 400, 0, false, true}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<SByteRun> written;
    for (const SWrite& w : c.Writes)
      AddWritten(written, w.Length, w.From ? &*w.From : nullptr);
    CByteRanges zeros;
    for (const auto& [first, length] : c.Zeros)
      zeros.Add(first, length);
    const std::vector<SByteRun> runs = FileRuns(written, zeros);
    ASSERT_EQ(runs.size(), c.Runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(runs[i].FileOffset, c.Runs[i].FileOffset);
      EXPECT_EQ(runs[i].Length, c.Runs[i].Length);
      EXPECT_EQ(runs[i].HasSource, c.Runs[i].HasSource);
      if (runs[i].HasSource) EXPECT_EQ(runs[i].SourceOffset, c.Runs[i].SourceOffset);
      EXPECT_EQ(runs[i].Unread, c.Runs[i].Unread);
    }
  }
}

// A session saved again from its card after the card lost its end: the item the end cuts holds
// zeros from there, and its report says which bytes are zeros with a fill="0" run; the bytes
// before still point into the image; the run is incomplete.
TEST_F(DfxmlReport, AnItemCutByTheSourcesEndCarriesAFillRun) {
  const fs::path card = Dir.Path / "card.img", session = Dir.Path / "card.srs";
  fs::copy_file(kSample, card);
  const fs::path whole = Dir.Path / "whole", wholeReport = Dir.Path / "whole.xml";
  fs::create_directory(whole);
  const SCommandResult first =
      RunCli("recover --mode advanced --source " + Quoted(card) + " --output " + Quoted(whole) +
             " --report " + Quoted(wholeReport) + " --save-session " + Quoted(session) + Log());
  ASSERT_EQ(first.Status, 0) << first.Output;
  // The card ends halfway through its largest item, on a sector's end.
  const std::vector<SFileObject> before = FileObjects(ReadFileText(wholeReport));
  ASSERT_FALSE(before.empty());
  const SFileObject largest =
      *std::max_element(before.begin(), before.end(),
                        [](const SFileObject& a, const SFileObject& b) { return a.Size < b.Size; });
  ASSERT_TRUE(largest.Runs.front().ImageOffset.has_value());
  const uint64_t start = *largest.Runs.front().ImageOffset;
  const uint64_t cut = (start + largest.Size / 2) / 512 * 512;
  fs::resize_file(card, cut);

  const fs::path out = Dir.Path / "out", report = Dir.Path / "cut.xml";
  fs::create_directory(out);
  const SCommandResult result =
      RunCli("session recover " + Quoted(session) + " --force-source --output " + Quoted(out) +
             " --report " + Quoted(report) + Log());
  EXPECT_EQ(result.Status, 3) << result.Output;
  EXPECT_EQ(SchemaErrors(report), "");
  const std::vector<SFileObject> objects = FileObjects(ReadFileText(report));
  const fs::path made = MadeFolder(out);
  ExpectReportDescribesOutput(objects, made);
  const auto cutItem = std::find_if(objects.begin(), objects.end(),
                                    [&](const SFileObject& o) { return o.Name == largest.Name; });
  ASSERT_NE(cutItem, objects.end());
  ASSERT_EQ(cutItem->Runs.size(), 2u);
  const SRun& read = cutItem->Runs[0];
  const SRun& zeros = cutItem->Runs[1];
  EXPECT_EQ(read.ImageOffset, start);
  EXPECT_EQ(read.Length, cut - start);
  EXPECT_EQ(read.Fill, "");
  EXPECT_EQ(zeros.FileOffset, cut - start);
  EXPECT_EQ(zeros.Length, largest.Size - (cut - start));
  EXPECT_FALSE(zeros.ImageOffset.has_value());
  EXPECT_EQ(zeros.Fill, "0");
  const std::vector<uint8_t> file = ReadFile(made / cutItem->Name);
  ASSERT_EQ(file.size(), largest.Size);
  EXPECT_EQ(ImageBytes(card, start, read.Length, Dir.Path / "run"),
            std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(read.Length)));
  EXPECT_TRUE(std::all_of(file.begin() + static_cast<long>(read.Length), file.end(),
                          [](uint8_t b) { return b == 0; }));
}

// A report the run may not write is refused before the scan: nothing is saved and nothing is
// written where the report was named, nor where a link there points.
TEST_F(DfxmlReport, AReportOnTheSourceThroughALinkOrOverAFileIsRefused) {
  const fs::path card = Dir.Path / "card.img";
  fs::copy_file(kSample, card);
  const std::vector<uint8_t> cardBytes = ReadFile(card);
  fs::create_directory(Dir.Path / "real");
  fs::create_directory_symlink(Dir.Path / "real", Dir.Path / "linked");
  fs::create_symlink(Dir.Path / "target.xml", Dir.Path / "dangling.xml");
  WriteFile(Dir.Path / "taken.xml", {'k', 'e', 'e', 'p'});
  struct {
    const char* Case;
    fs::path Report;
    const char* Mode;  // --output or --list
    int Status;
    const char* Says;
  } const cases[] = {
      {"the source itself", card, "--output", 1, "is the source being read"},
      {"a link to a file still to be made", Dir.Path / "dangling.xml", "--output", 1,
       "is there already"},
      {"a folder reached through a link", Dir.Path / "linked" / "report.xml", "--output", 1,
       "cannot write the report"},
      {"a file that is there", Dir.Path / "taken.xml", "--output", 1, "is there already"},
      {"a listing, which saves nothing", Dir.Path / "listed.xml", "--list", 2,
       "goes with --output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const fs::path out = Dir.Path / "out";
    fs::create_directory(out);
    const std::string where =
        std::string(c.Mode) == "--list" ? " --list" : " --output " + Quoted(out);
    const SCommandResult result = RunCli("recover --mode advanced --source " + Quoted(card) +
                                         where + " --report " + Quoted(c.Report) + Log());
    EXPECT_EQ(result.Status, c.Status) << result.Output;
    EXPECT_NE(result.Output.find(c.Says), std::string::npos) << result.Output;
    EXPECT_TRUE(fs::is_empty(out));
    fs::remove(out);
  }
  EXPECT_EQ(ReadFile(card), cardBytes);
  EXPECT_FALSE(fs::exists(Dir.Path / "target.xml"));
  EXPECT_TRUE(fs::is_empty(Dir.Path / "real"));
  EXPECT_EQ(ReadFileText(Dir.Path / "taken.xml"), "keep");
  EXPECT_FALSE(fs::exists(Dir.Path / "listed.xml"));
}

// A report that cannot be written once the save is done (its disk is full) fails the run, and
// leaves no part of itself under its name.
TEST_F(DfxmlReport, AReportThatCannotBeWrittenFailsTheRun) {
  if (geteuid() != 0) ORNAVEL_SKIP_OR_FAIL("mounting a tmpfs needs root");
  const fs::path full = Dir.Path / "full";
  fs::create_directory(full);
  ASSERT_EQ(mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  struct SUnmount {
    fs::path At;
    ~SUnmount() { umount2(At.c_str(), MNT_DETACH); }
  } unmount{full};
  // Filled to its last block: the report's folder opens and its name is free, but no byte fits.
  RunCommand("dd if=/dev/zero of=" + Quoted(full / "filler") + " bs=4k status=none 2>&1");
  const fs::path out = Dir.Path / "out";
  fs::create_directory(out);
  const SCommandResult result =
      RunCli("recover --mode advanced --source " + Quoted(kSample) + " --output " + Quoted(out) +
             " --report " + Quoted(full / "report.xml") + Log());
  EXPECT_EQ(result.Status, 1) << result.Output;
  EXPECT_NE(result.Output.find("was not written: No space left on device"), std::string::npos)
      << result.Output;
  EXPECT_NE(result.Output.find("Recovery failed"), std::string::npos) << result.Output;
  EXPECT_FALSE(fs::exists(full / "report.xml"));
  EXPECT_FALSE(SavedFiles(MadeFolder(out)).empty());  // the save itself was done
}

// A name from a damaged volume may hold bytes XML cannot carry (C0 controls, bytes that are not
// UTF-8): the report stays well-formed and valid, the name shown escaped as everywhere else.
TEST_F(DfxmlReport, NamesXmlCannotCarryAreEscaped) {
  const std::string hostile = std::string("evil\x1b[2Jname\x01\xff.jpg");
  SSavedFile file;
  file.Name = "JPG/" + hostile;
  file.ItemSize = file.FileSize = 4;
  file.Runs = {{0, 4, 512, true, false}};
  file.Sha256 = std::string(64, 'a');
  const std::string document = ornavel::DfxmlReport("ornavel-cli", "1", "/dev/x", {file});
  ASSERT_FALSE(document.empty());
  WriteFile(Dir.Path / "hostile.xml", {document.begin(), document.end()});
  EXPECT_EQ(SchemaErrors(Dir.Path / "hostile.xml"), "");
  const std::vector<SFileObject> objects = FileObjects(document);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects.front().Name, EscapedName(file.Name));
  EXPECT_EQ(document.find('\x1b'), std::string::npos);
}

// The report of an image: image create of the sample (every sector read) hashes the image as it
// lies and maps every byte that came from the source to its place there, the header's fields in
// sector 0 to none; bit for bit with --exact, one run.
TEST_F(DfxmlReport, AnImagesRunsAreTheSourcesBytesAndTheHeaderHasNone) {
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact" : "with its header");
    const std::string name = exact ? "exact" : "header";
    const fs::path image = Dir.Path / (name + ".img"), report = Dir.Path / (name + ".xml");
    const SCommandResult result =
        RunCli("image create " + Quoted(kSample) + " " + Quoted(image) + (exact ? " --exact" : "") +
               " --report " + Quoted(report) + " --yes" + Log());
    ASSERT_EQ(result.Status, 0) << result.Output;
    EXPECT_EQ(SchemaErrors(report), "");
    const std::vector<SFileObject> objects = FileObjects(ReadFileText(report));
    ASSERT_EQ(objects.size(), 1u);
    const SFileObject& object = objects.front();
    EXPECT_EQ(object.Name, image.filename().string());
    EXPECT_EQ(object.Size, fs::file_size(image));
    EXPECT_EQ(object.Sha256, Sha256Sum(image));
    uint64_t covered = 0, fromSource = 0;
    for (const SRun& run : object.Runs) {
      EXPECT_EQ(run.FileOffset, covered);
      EXPECT_EQ(run.Fill, "");
      covered += run.Length;
      if (!run.ImageOffset) continue;
      fromSource += run.Length;
      EXPECT_EQ(ImageBytes(image, run.FileOffset, run.Length, Dir.Path / "a"),
                ImageBytes(kSample, *run.ImageOffset, run.Length, Dir.Path / "b"));
    }
    EXPECT_EQ(covered, object.Size);
    // The sector count (8 bytes) and the sector size (2) are the image's own.
    EXPECT_EQ(fromSource, exact ? object.Size : object.Size - 10);
    EXPECT_EQ(object.Runs.size(), exact ? 1u : 5u);
  }
}

// What the rescue map says was not read is zeros in the image: a fill run of its own.
TEST_F(DfxmlReport, AnImagesUnreadAreasAreFillRuns) {
  const fs::path image = Dir.Path / "card.img";
  std::vector<uint8_t> bytes(64 * 512, 0x5a);
  WriteFile(image, bytes);
  CRescueMap map(bytes.size());
  map.Mark(0, bytes.size(), ERescue::Finished);
  map.Mark(8 * 512, 4 * 512, ERescue::BadSector);
  map.Mark(40 * 512, 512, ERescue::NonTried);
  map.Source = SRescueSource{bytes.size(), 512, "", true};
  SSavedFile file;
  std::string why;
  ASSERT_TRUE(DescribeDiskImage(image, map, 512, file, why)) << why;
  EXPECT_FALSE(file.Whole);
  const std::string document = ornavel::DfxmlReport("ornavel-cli", "1", "/dev/sdz", {file});
  WriteFile(Dir.Path / "card.xml", {document.begin(), document.end()});
  EXPECT_EQ(SchemaErrors(Dir.Path / "card.xml"), "");
  const std::vector<SFileObject> objects = FileObjects(document);
  ASSERT_EQ(objects.size(), 1u);
  std::vector<std::tuple<uint64_t, uint64_t, bool>> runs;  // offset, length, zeros
  for (const SRun& run : objects.front().Runs) {
    EXPECT_EQ(run.ImageOffset.has_value(), run.Fill.empty());
    if (run.ImageOffset) EXPECT_EQ(*run.ImageOffset, run.FileOffset);
    runs.emplace_back(run.FileOffset, run.Length, run.Fill == "0");
  }
  EXPECT_EQ(runs, (std::vector<std::tuple<uint64_t, uint64_t, bool>>{{0, 4096, false},
                                                                     {4096, 2048, true},
                                                                     {6144, 14336, false},
                                                                     {20480, 512, true},
                                                                     {20992, 11776, false}}));
}

}  // namespace
}  // namespace ornavel::test
