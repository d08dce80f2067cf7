// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DfxmlReport.h"

#include <libxml/xmlwriter.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/DiskImage.h"
#include "platform/NameText.h"
#include "platform/OutputFiles.h"
#include "platform/SourceGuard.h"

namespace ornavel {
namespace {

// Builds the XML report of recovered files, writes it to a new file, and works out the report
// entry of a disk image. DfxmlReport streams elements through CXml into a memory buffer and gives
// the text back only when no libxml2 call failed; WriteDfxmlReport takes that text, so an empty
// one means the build failed. DescribeDiskImage fills an SSavedFile of the kind DfxmlReport takes,
// with runs from the rescue map but size and hash from the image as read back. The functions share
// no state and report failure through their return values.
constexpr const char* kDfxmlNamespace =
    "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
constexpr const char* kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
constexpr const char* kDfxmlVersion = "1.1.0";

const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

// XML 1.0 carries UTF-8 text without the C0 controls other than tab and line breaks; a name
// holding anything else (any byte is possible on a damaged volume) is written escaped.
std::string XmlText(const std::string& text) {
  // xmlCheckUTF8 stops at the first NUL, as c_str() is all it gets; a NUL inside the name is still
  // caught by the loop, which walks the whole string.
  const auto* bytes = reinterpret_cast<const xmlChar*>(text.c_str());
  bool carried = xmlCheckUTF8(bytes) != 0;
  for (const unsigned char c : text)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') carried = false;
  return carried ? text : EscapedName(text);
}

struct SWriterFree {
  void operator()(xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }
};
struct SBufferFree {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

// Each call returns libxml2's count, negative on failure; the first failure sticks.
class CXml {
 public:
  explicit CXml(xmlTextWriter* writer) : Writer(writer) {}
  void Start(const char* name) { Check(xmlTextWriterStartElement(Writer, X(name))); }
  void End() { Check(xmlTextWriterEndElement(Writer)); }
  // The value goes out without XmlText, unlike Element's text, so callers pass only text known to
  // be valid, here constants and numbers.
  void Attribute(const char* name, const std::string& value) {
    Check(xmlTextWriterWriteAttribute(Writer, X(name), X(value.c_str())));
  }
  void Attribute(const char* name, uint64_t value) { Attribute(name, std::to_string(value)); }
  void Element(const char* name, const std::string& text) {
    Check(xmlTextWriterWriteElement(Writer, X(name), X(XmlText(text).c_str())));
  }
  void Element(const char* name, uint64_t value) { Element(name, std::to_string(value)); }
  // Good can only go from true to false, so DfxmlReport makes its calls without testing each one
  // and looks once at the end.
  void Check(int result) { Good = Good && result >= 0; }
  bool Good = true;

 private:
  xmlTextWriter* Writer;
};

}  // namespace

std::string DfxmlReport(const std::string& program, const std::string& version,
                        const std::string& sourceName, const std::vector<SSavedFile>& files) {
  const std::unique_ptr<xmlBuffer, SBufferFree> buffer(xmlBufferCreate());
  if (!buffer) return {};
  // Declared after the buffer and so destroyed before it: the writer writes into the buffer but
  // does not own it.
  const std::unique_ptr<xmlTextWriter, SWriterFree> writer(xmlNewTextWriterMemory(buffer.get(), 0));
  if (!writer) return {};
  CXml xml(writer.get());
  xml.Check(xmlTextWriterSetIndent(writer.get(), 1));
  xml.Check(xmlTextWriterStartDocument(writer.get(), nullptr, "UTF-8", nullptr));
  // This element has no End of its own; xmlTextWriterEndDocument closes it after the last
  // fileobject.
  xml.Start("dfxml");
  xml.Attribute("xmlns", kDfxmlNamespace);
  xml.Attribute("xmlns:dc", kDublinCoreNamespace);
  xml.Attribute("version", kDfxmlVersion);
  xml.Start("metadata");
  xml.Element("dc:type", "Recovered files");
  xml.End();
  xml.Start("creator");
  xml.Element("program", program);
  xml.Element("version", version);
  xml.Start("library");
  xml.Attribute("name", "libxml2");
  xml.Attribute("version", LIBXML_DOTTED_VERSION);
  xml.End();
  xml.End();
  xml.Start("source");
  xml.Element("image_filename", sourceName);
  xml.End();
  for (const SSavedFile& file : files) {
    xml.Start("fileobject");
    xml.Element("filename", file.Name);
    xml.Element("name_type", "r");
    xml.Element("filesize", file.FileSize);
    xml.Start("byte_runs");
    for (const SByteRun& run : file.Runs) {
      xml.Start("byte_run");
      xml.Attribute("file_offset", run.FileOffset);
      if (run.HasSource) xml.Attribute("img_offset", run.SourceOffset);
      xml.Attribute("len", run.Length);
      if (run.Unread) xml.Attribute("fill", "0");
      xml.End();
    }
    xml.End();
    xml.Start("hashdigest");
    xml.Attribute("type", "sha256");
    xml.Check(xmlTextWriterWriteString(writer.get(), X(file.Sha256.c_str())));
    xml.End();
    xml.End();
  }
  xml.Check(xmlTextWriterEndDocument(writer.get()));
  // The writer holds text back, and the buffer is complete only after this flush.
  xml.Check(xmlTextWriterFlush(writer.get()));
  if (!xml.Good) return {};
  return {reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
          static_cast<size_t>(xmlBufferLength(buffer.get()))};
}

std::string WriteDfxmlReport(const std::filesystem::path& path, const std::string& sourceName,
                             const std::string& document) {
  if (std::string refusal = CSourceGuard(sourceName).Refusal(path, "The report file");
      !refusal.empty())
    return refusal;
  if (document.empty()) return "the report " + path.string() + " could not be made";
  if (const int err = WriteWholeFile(path, document.data(), document.size(), EReplace::Never))
    return "the report " + path.string() + " was not written: " +
           (err == EEXIST ? std::string("a file of that name is there already")
                          : std::string(std::strerror(err)));
  return {};
}

bool DescribeDiskImage(const std::filesystem::path& image, const CRescueMap& map,
                       uint32_t sectorBytes, SSavedFile& file, std::string& why) {
  const bool header = map.Source ? !map.Source->Exact : true;
  // The header's fields in sector 0, where the image holds them instead of the source's bytes.
  std::vector<std::pair<uint64_t, uint64_t>> headerBytes;
  // A sector too small for both fields gets no header from CCreateDiskImage either, so its bytes
  // are all counted as the source's.
  if (header && sectorBytes >= kImageSectorSizeAt + 2)
    headerBytes = {{kImageCountAt, kImageCountAt + 8},
                   {kImageSectorSizeAt, kImageSectorSizeAt + 2}};
  // Offsets where the status or the holder of the bytes can change; between two neighbours both
  // stay the same, so looking at the first byte settles the whole stretch. A map read from 0 to
  // 4096 and bad to 8192 gives 0, 4096 and 8192, plus the ends of the header fields.
  std::vector<uint64_t> cuts;
  for (const CRescueMap::SBlock& block : map.Blocks())
    cuts.push_back(block.Pos);
  for (const auto& [from, to] : headerBytes)
    cuts.insert(cuts.end(), {from, to});
  cuts.push_back(map.Bytes());
  std::sort(cuts.begin(), cuts.end());
  // Equal offsets would give runs of length zero.
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  file = {};
  file.Name = image.filename().string();
  file.ItemSize = map.Bytes();
  // Header ends past a very short image sort after map.Bytes() and are left out here; an image of
  // zero bytes gets no runs.
  for (size_t i = 0; i + 1 < cuts.size() && cuts[i] < map.Bytes(); ++i) {
    const uint64_t at = cuts[i], length = cuts[i + 1] - at;
    const bool inHeader =
        std::any_of(headerBytes.begin(), headerBytes.end(),
                    [at](const auto& range) { return at >= range.first && at < range.second; });
    const bool read = map.StatusAt(at) == ERescue::Finished;
    if (!read) file.Whole = false;
    // Three kinds come out: source bytes, unread zeros, and header bytes, which are neither and so
    // get no img_offset and no fill.
    SByteRun run{at, length, at, read && !inHeader, !read && !inHeader};
    if (!file.Runs.empty()) {
      SByteRun& last = file.Runs.back();
      // Neighbours of different map status, such as a bad sector beside an untried area, join into
      // one run when both are unread; only runs with a source must also be adjacent there.
      const bool follows = last.HasSource == run.HasSource && last.Unread == run.Unread &&
                           (!run.HasSource || last.SourceOffset + last.Length == run.SourceOffset);
      if (follows) {
        last.Length += length;
        continue;
      }
    }
    file.Runs.push_back(run);
  }

  const int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = "cannot read the image " + image.string() + ": " + std::strerror(errno);
    return false;
  }
  CSha256 hash;
  std::vector<uint8_t> buffer(1 << 20);
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
    hash.Update(buffer.data(), static_cast<size_t>(got));
    file.FileSize += static_cast<uint64_t>(got);
  }
  // Taken before close, which may change errno.
  const int err = got < 0 ? errno : 0;
  close(fd);
  if (err != 0) {
    why = "cannot read the image " + image.string() + ": " + std::strerror(err);
    return false;
  }
  file.Sha256 = hash.HexDigest();
  return true;
}

}  // namespace ornavel
