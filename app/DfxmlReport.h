// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A save's report in Digital Forensics XML: the source, and one fileobject per file written with
// its name in the output, size, byte runs on the source and SHA-256.

#include <filesystem>
#include <string>
#include <vector>

#include "save/SavedFiles.h"
#include "storage/RescueMap.h"

namespace ornavel {

// The document, or empty when libxml2 could not build it. A run of zeros the source could not
// give is a byte_run with fill="0" and no img_offset; runs without a known place on the source
// (resident or decompressed NTFS data) have none either.
std::string DfxmlReport(const std::string& program, const std::string& version,
                        const std::string& sourceName, const std::vector<SSavedFile>& files);

// The record of a disk image, as its rescue map describes it: the source's bytes where the map
// says they were read, zeros where they were not, and, unless the image is exact, the header
// bytes of sector 0 that hold no source bytes; hashed by reading the image back. False with why
// when the image cannot be read.
bool DescribeDiskImage(const std::filesystem::path& image, const CRescueMap& map,
                       uint32_t sectorBytes, SSavedFile& file, std::string& why);

// Writes the report at path, a new file (never over one that is there, never through a link),
// after the source guard; empty when written, otherwise why not.
std::string WriteDfxmlReport(const std::filesystem::path& path, const std::string& sourceName,
                             const std::string& document);

}  // namespace ornavel
