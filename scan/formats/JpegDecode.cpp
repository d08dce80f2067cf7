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
#include "scan/formats/JpegReassembly.h"
#include "scan/formats/JpegScanWalk.h"

namespace ornavel {
namespace {

// The most memory one decode may take: 256 MiB (a progressive 4:2:0 image of 89 megapixels), and
// more for larger files, whose pictures may be larger.
constexpr uint64_t kDecodeMemoryFloor = uint64_t{256} << 20;
constexpr uint64_t kDecodeMemoryPerByte = 64;

// Errors jump back out of the decoder instead of ending the process; warnings that mean the data
// stopped being this image's are remembered with where the decoder had read to.
struct SDecodeErrors {
  jpeg_error_mgr Manager;
  std::jmp_buf Escape;
  const uint8_t* Bytes = nullptr;
  j_decompress_ptr Decoder = nullptr;
  bool DataGaveOut = false;
  uint64_t GaveOutAt = 0;

  uint64_t ReadTo() const {
    return Decoder && Decoder->src && Decoder->src->next_input_byte
               ? static_cast<uint64_t>(Decoder->src->next_input_byte - Bytes)
               : 0;
  }
};

[[noreturn]] void OnError(j_common_ptr decoder) {
  std::longjmp(reinterpret_cast<SDecodeErrors*>(decoder->err)->Escape, 1);
}

void OnMessage(j_common_ptr decoder, int level) {
  auto* errors = reinterpret_cast<SDecodeErrors*>(decoder->err);
  if (level >= 0) return;  // trace messages
  const int code = errors->Manager.msg_code;
  // A premature end of the data, a marker met inside a scan's data, a code no table holds, or
  // bytes the coding has no place for: the rest of the picture is made up by the decoder.
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC ||
      code == JWRN_HUFF_BAD_CODE || code == JWRN_EXTRANEOUS_DATA) {
    if (!errors->DataGaveOut) errors->GaveOutAt = errors->ReadTo();
    errors->DataGaveOut = true;
  }
}

SHuffmanCodes CodesOf(const JHUFF_TBL& table) {
  SHuffmanCodes codes;
  std::copy_n(table.bits, codes.Counts.size(), codes.Counts.begin());
  std::copy_n(table.huffval, codes.Symbols.size(), codes.Symbols.begin());
  return codes;
}

// The common case, one Huffman-coded scan holding every component, walked code by code.
// Anything else is left to the decoder.
bool BaselineShape(jpeg_decompress_struct& decoder, std::span<const uint8_t> bytes,
                   SBaselineScan& shape) {
  if (decoder.progressive_mode || decoder.arith_code || jpeg_has_multiple_scans(&decoder) ||
      decoder.comps_in_scan != decoder.num_components || decoder.blocks_in_MCU <= 0)
    return false;
  SEntropyScan& scan = shape.Scan;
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
  shape.DataStart = static_cast<size_t>(decoder.src->next_input_byte - bytes.data());
  return true;
}

void Prepare(jpeg_decompress_struct& decoder, std::span<const uint8_t> bytes) {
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
}

SItemCheck CutAt(uint64_t at) {
  return {EItemEnd::Cut, at, nullptr};
}

// setjmp forbids non-trivial objects alive across the jump in this frame: the decoder lives in
// the caller.
SItemCheck Decode(jpeg_decompress_struct& decoder, SDecodeErrors& errors,
                  std::span<const uint8_t> bytes, EJpegCheck check, std::vector<uint8_t>& row,
                  SBaselineScan& shape) {
  if (setjmp(errors.Escape) != 0)
    return CutAt(errors.DataGaveOut ? errors.GaveOutAt : errors.ReadTo());
  jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) return CutAt(0);
  Prepare(decoder, bytes);
  jpeg_start_decompress(&decoder);
  if (check != EJpegCheck::DecoderOnly && !errors.DataGaveOut &&
      BaselineShape(decoder, bytes, shape)) {
    const SWalkResult walked = WalkScanData(bytes, shape.DataStart, shape.Scan);
    if (walked.End == EWalkEnd::Whole && walked.At == bytes.size()) return {};
    return {EItemEnd::Cut, walked.At, &SearchJpegContinuation};
  }
  if (check == EJpegCheck::WalkOnly) return CutAt(0);
  row.resize(size_t{decoder.output_width} * decoder.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (decoder.output_scanline < decoder.output_height && !errors.DataGaveOut)
    jpeg_read_scanlines(&decoder, rows, 1);
  if (!errors.DataGaveOut) jpeg_finish_decompress(&decoder);
  if (errors.DataGaveOut) return CutAt(errors.GaveOutAt);
  return {};
}

}  // namespace

SItemCheck JpegCheckBytes(std::span<const uint8_t> bytes, EJpegCheck check) {
  std::vector<uint8_t> row;
  SBaselineScan shape;
  SDecodeErrors errors{};
  jpeg_decompress_struct decoder{};
  decoder.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = OnError;
  errors.Manager.emit_message = OnMessage;
  errors.Bytes = bytes.data();
  errors.Decoder = &decoder;
  jpeg_create_decompress(&decoder);
  const SItemCheck answer = Decode(decoder, errors, bytes, check, row, shape);
  jpeg_destroy_decompress(&decoder);
  return answer;
}

SItemCheck JpegCheckAt(const CStorageMedia& source, uint64_t startSector, uint64_t size) {
  // One read of the whole file: it lies inside the bounds the scanner's walk kept to.
  const CFileReader file(source, startSector);
  const uint32_t ss = file.SectorSize();
  if (ss == 0 || size > file.Limit()) return SItemCheck::Whole(false);
  const auto sectors = static_cast<uint32_t>((size + ss - 1) / ss);
  std::vector<uint8_t> bytes(size_t{sectors} * ss);
  if (file.Read(0, sectors, bytes.data()) != EWindowRead::Ok) return SItemCheck::Whole(false);
  return JpegCheckBytes(std::span(bytes).first(size));
}

namespace {

bool ReadShape(jpeg_decompress_struct& decoder, SDecodeErrors& errors,
               std::span<const uint8_t> head, SBaselineScan& shape) {
  if (setjmp(errors.Escape) != 0) return false;
  jpeg_mem_src(&decoder, head.data(), static_cast<unsigned long>(head.size()));
  if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) return false;
  Prepare(decoder, head);
  jpeg_start_decompress(&decoder);
  return !errors.DataGaveOut && BaselineShape(decoder, head, shape);
}

}  // namespace

std::optional<SBaselineScan> ReadBaselineScan(std::span<const uint8_t> head) {
  SBaselineScan shape;
  SDecodeErrors errors{};
  jpeg_decompress_struct decoder{};
  decoder.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = OnError;
  errors.Manager.emit_message = OnMessage;
  errors.Bytes = head.data();
  errors.Decoder = &decoder;
  jpeg_create_decompress(&decoder);
  const bool read = ReadShape(decoder, errors, head, shape);
  jpeg_destroy_decompress(&decoder);
  if (!read) return std::nullopt;
  return shape;
}

}  // namespace ornavel
