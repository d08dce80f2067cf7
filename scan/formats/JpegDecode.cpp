#include "scan/formats/JpegDecode.h"

// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace ornavel {
namespace {

constexpr uint32_t kCopyChunk = 16'384;  // well inside a window of 63 sectors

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

bool CopyBytes(CFileWindow& window, uint64_t size, std::vector<uint8_t>& bytes) {
  bytes.resize(size);
  for (uint64_t pos = 0; pos < size;) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(kCopyChunk, size - pos));
    const uint8_t* held = window.Bytes(pos, chunk).Whole();
    if (!held) return false;
    std::memcpy(bytes.data() + pos, held, chunk);
    pos += chunk;
  }
  return true;
}

// setjmp forbids non-trivial objects alive across the jump in this frame: the decoder lives in
// the caller.
bool Decode(jpeg_decompress_struct& decoder, SDecodeErrors& errors,
            const std::vector<uint8_t>& bytes, std::vector<uint8_t>& row) {
  if (setjmp(errors.Escape) != 0) return false;
  jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) return false;
  // An eighth of the size: every coefficient is still decoded, the transform is cheap.
  decoder.scale_num = 1;
  decoder.scale_denom = 8;
  decoder.dct_method = JDCT_IFAST;
  decoder.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&decoder);
  row.resize(size_t{decoder.output_width} * decoder.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (decoder.output_scanline < decoder.output_height && !errors.DataGaveOut)
    jpeg_read_scanlines(&decoder, rows, 1);
  if (errors.DataGaveOut) return false;
  jpeg_finish_decompress(&decoder);
  return !errors.DataGaveOut;
}

}  // namespace

bool JpegDecodesWhole(CFileWindow& window, uint64_t size) {
  std::vector<uint8_t> bytes;
  if (!CopyBytes(window, size, bytes)) return false;
  std::vector<uint8_t> row;
  SDecodeErrors errors{};
  jpeg_decompress_struct decoder{};
  decoder.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = OnError;
  errors.Manager.emit_message = OnMessage;
  jpeg_create_decompress(&decoder);
  const bool whole = Decode(decoder, errors, bytes, row);
  jpeg_destroy_decompress(&decoder);
  return whole;
}

}  // namespace ornavel
