// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/formats/JpegDecode.h"

// jpeglib.h needs size_t and FILE declared first.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "scan/formats/FileReader.h"
#include "scan/formats/JpegScanWalk.h"

namespace ornavel {
namespace {

// The most memory one decode may take: 256 MiB (a progressive 4:2:0 image of 89 megapixels), and
// more for larger files, whose pictures may be larger.
constexpr uint64_t kDecodeMemoryFloor = uint64_t{256} << 20;
constexpr uint64_t kDecodeMemoryPerByte = 64;

// Errors jump back out of the decoder instead of ending the process; warnings that mean the data
// gave out before the image did are remembered.
struct SDecodeErrors {
  jpeg_error_mgr Manager;
  std::jmp_buf Escape;
  bool DataGaveOut = false;
};

[[noreturn]] void OnError(j_common_ptr decoder) {
  std::longjmp(reinterpret_cast<SDecodeErrors*>(decoder->err)->Escape, 1);
}

void OnMessage(j_common_ptr decoder, int level) {
  auto* errors = reinterpret_cast<SDecodeErrors*>(decoder->err);
  if (level >= 0) return;  // trace messages
  const int code = errors->Manager.msg_code;
  // A premature end of the data, or a marker met inside a scan's data: the rest of the picture
  // is made up by the decoder.
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC)
    errors->DataGaveOut = true;
}

SHuffmanCodes CodesOf(const JHUFF_TBL& table) {
  SHuffmanCodes codes;
  std::copy_n(table.bits, codes.Counts.size(), codes.Counts.begin());
  std::copy_n(table.huffval, codes.Symbols.size(), codes.Symbols.begin());
  return codes;
}

// The fast answer for the common case, one Huffman-coded scan holding every component: its data
// walked code by code. Anything else, and any doubt, is left to the decoder.
bool WalkedToTheEnd(const jpeg_decompress_struct& decoder, std::span<const uint8_t> bytes) {
  if (decoder.progressive_mode || decoder.arith_code ||
      decoder.comps_in_scan != decoder.num_components || decoder.blocks_in_MCU <= 0)
    return false;
  SEntropyScan scan;
  for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
    if (decoder.dc_huff_tbl_ptrs[i]) scan.DcTables[i] = CodesOf(*decoder.dc_huff_tbl_ptrs[i]);
    if (decoder.ac_huff_tbl_ptrs[i]) scan.AcTables[i] = CodesOf(*decoder.ac_huff_tbl_ptrs[i]);
  }
  for (int block = 0; block < decoder.blocks_in_MCU; ++block) {
    const jpeg_component_info* component = decoder.cur_comp_info[decoder.MCU_membership[block]];
    if (!decoder.dc_huff_tbl_ptrs[component->dc_tbl_no] ||
        !decoder.ac_huff_tbl_ptrs[component->ac_tbl_no])
      return false;
    scan.McuBlocks.push_back(
        {static_cast<uint8_t>(component->dc_tbl_no), static_cast<uint8_t>(component->ac_tbl_no)});
  }
  scan.McuCount = uint64_t{decoder.MCUs_per_row} * decoder.MCU_rows_in_scan;
  scan.RestartInterval = decoder.restart_interval;
  // The header has been read up to the scan's data.
  const size_t dataStart = static_cast<size_t>(decoder.src->next_input_byte - bytes.data());
  return ScanDataReachesImageEnd(bytes, dataStart, scan);
}

// setjmp forbids non-trivial objects alive across the jump in this frame: the decoder lives in
// the caller.
bool Decode(jpeg_decompress_struct& decoder, SDecodeErrors& errors, std::span<const uint8_t> bytes,
            EJpegCheck check, std::vector<uint8_t>& row) {
  if (setjmp(errors.Escape) != 0) return false;
  jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) return false;
  // A progressive or multi-scan image keeps every coefficient of the picture in memory, sized
  // from the header alone: a few hostile bytes could claim gigabytes. The decoder fails instead
  // past a bound that every real photo of this file's size stays under.
  decoder.mem->max_memory_to_use = static_cast<long>(
      std::max<uint64_t>(kDecodeMemoryFloor, uint64_t{bytes.size()} * kDecodeMemoryPerByte));
  // An eighth of the size: every coefficient is still decoded, the transform is cheap.
  decoder.scale_num = 1;
  decoder.scale_denom = 8;
  decoder.dct_method = JDCT_IFAST;
  decoder.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&decoder);
  if (check != EJpegCheck::DecoderOnly && !errors.DataGaveOut &&
      !jpeg_has_multiple_scans(&decoder) && WalkedToTheEnd(decoder, bytes))
    return true;
  if (check == EJpegCheck::WalkOnly) return false;
  row.resize(size_t{decoder.output_width} * decoder.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (decoder.output_scanline < decoder.output_height && !errors.DataGaveOut)
    jpeg_read_scanlines(&decoder, rows, 1);
  if (errors.DataGaveOut) return false;
  jpeg_finish_decompress(&decoder);
  return !errors.DataGaveOut;
}

}  // namespace

bool JpegBytesDecodeWhole(std::span<const uint8_t> bytes, EJpegCheck check) {
  std::vector<uint8_t> row;
  SDecodeErrors errors{};
  jpeg_decompress_struct decoder{};
  decoder.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = OnError;
  errors.Manager.emit_message = OnMessage;
  jpeg_create_decompress(&decoder);
  const bool whole = Decode(decoder, errors, bytes, check, row);
  jpeg_destroy_decompress(&decoder);
  return whole;
}

bool JpegDecodesWholeAt(const CStorageMedia& source, uint64_t startSector, uint64_t size) {
  // One read of the whole file: it lies inside the bounds the scanner's walk kept to.
  const CFileReader file(source, startSector);
  const uint32_t ss = file.SectorSize();
  if (ss == 0 || size > file.Limit()) return false;
  const auto sectors = static_cast<uint32_t>((size + ss - 1) / ss);
  std::vector<uint8_t> bytes(size_t{sectors} * ss);
  if (file.Read(0, sectors, bytes.data()) != EWindowRead::Ok) return false;
  return JpegBytesDecodeWhole(std::span(bytes).first(size));
}

}  // namespace ornavel
