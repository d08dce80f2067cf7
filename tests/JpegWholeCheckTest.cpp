// SPDX-License-Identifier: GPL-3.0-or-later
// The quick walk through a baseline JPEG's scan data may only ever answer "whole" where the
// decoder does: files from the real encoder in every layout the walk takes on, then the same
// files damaged the ways carved data is.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "scan/formats/JpegDecode.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

struct SEncoding {
  const char* Name;
  int Components;    // 1 grey, 3 colour
  int LumaSampling;  // horizontal and vertical factor of the first component: 1 or 2
  unsigned Restart;  // MCUs between restart markers; 0 = none
  bool Optimize;     // Huffman tables made for the picture instead of the standard ones
  bool Progressive;
  bool Arithmetic;
};

constexpr SEncoding kEncodings[] = {
    {"baseline 4:2:0", 3, 2, 0, false, false, false},
    {"baseline 4:4:4", 3, 1, 0, false, false, false},
    {"optimised tables", 3, 2, 0, true, false, false},
    {"grey", 1, 1, 0, false, false, false},
    {"restart every MCU", 3, 2, 1, false, false, false},
    {"restart every 7 MCUs", 3, 1, 7, true, false, false},
    {"progressive", 3, 2, 0, false, true, false},
    {"arithmetic", 3, 2, 0, false, false, true},
};

// A 203×151 picture (edges that are no multiple of a block) of gradients and seeded noise, so
// both short and long codes occur.
std::vector<uint8_t> Encode(const SEncoding& encoding) {
  constexpr int kWidth = 203, kHeight = 151;
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&encoder, &out, &size);
  encoder.image_width = kWidth;
  encoder.image_height = kHeight;
  encoder.input_components = encoding.Components;
  encoder.in_color_space = encoding.Components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 85, TRUE);
  encoder.comp_info[0].h_samp_factor = encoding.LumaSampling;
  encoder.comp_info[0].v_samp_factor = encoding.LumaSampling;
  encoder.restart_interval = encoding.Restart;
  encoder.optimize_coding = encoding.Optimize;
  encoder.arith_code = encoding.Arithmetic;
  if (encoding.Progressive) jpeg_simple_progression(&encoder);
  jpeg_start_compress(&encoder, TRUE);
  std::mt19937 random(7);
  std::vector<uint8_t> row(size_t{kWidth} * encoding.Components);
  while (encoder.next_scanline < kHeight) {
    const unsigned y = encoder.next_scanline;
    for (size_t x = 0; x < row.size(); ++x)
      row[x] = static_cast<uint8_t>(x + 2 * y + (x / 40 % 2 ? random() % 96 : 0));
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&encoder);
  std::free(out);
  return bytes;
}

// Where the (first) scan's data starts: after the SOS segment.
size_t ScanDataStart(const std::vector<uint8_t>& jpeg) {
  for (size_t at = 2; at + 4 <= jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]))
    if (jpeg[at + 1] == 0xDA) return at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
  return 0;
}

// The check answers whole only where the decoder does, and a baseline scan's walk is its answer:
// stricter than the decoder, which makes up what it cannot read.
void ExpectSameAnswer(const std::vector<uint8_t>& jpeg, const std::string& what) {
  const bool decoded = JpegBytesDecodeWhole(jpeg, EJpegCheck::DecoderOnly);
  const bool checked = JpegBytesDecodeWhole(jpeg, EJpegCheck::WalkFirst);
  if (checked) EXPECT_TRUE(decoded) << what;
  if (JpegBytesDecodeWhole(jpeg, EJpegCheck::WalkOnly)) EXPECT_TRUE(checked) << what;
}

TEST(JpegWholeCheck, TheWalkShowsEveryBaselineLayoutWhole) {
  for (const SEncoding& encoding : kEncodings) {
    const std::vector<uint8_t> jpeg = Encode(encoding);
    ASSERT_GT(ScanDataStart(jpeg), 0u) << encoding.Name;
    EXPECT_TRUE(JpegBytesDecodeWhole(jpeg, EJpegCheck::DecoderOnly)) << encoding.Name;
    EXPECT_TRUE(JpegBytesDecodeWhole(jpeg, EJpegCheck::WalkFirst)) << encoding.Name;
    // Progressive and arithmetic-coded files are the decoder's alone.
    EXPECT_EQ(JpegBytesDecodeWhole(jpeg, EJpegCheck::WalkOnly),
              !encoding.Progressive && !encoding.Arithmetic)
        << encoding.Name;
  }
  for (const char* name : {"baseline.jpg", "exif-thumb.jpg", "small.jpg"})
    EXPECT_TRUE(JpegBytesDecodeWhole(Fixture(std::string("jpeg/") + name), EJpegCheck::WalkOnly))
        << name;
}

TEST(JpegWholeCheck, DamagedDataIsWholeOnlyWhereTheDecoderSaysSo) {
  std::mt19937 random(11);
  for (const SEncoding& encoding : kEncodings) {
    const std::vector<uint8_t> whole = Encode(encoding);
    const size_t data = ScanDataStart(whole);
    const size_t end = whole.size() - 2;  // the end-of-image marker
    const std::string name = encoding.Name;
    int notWhole = 0;
    const auto check = [&](const std::vector<uint8_t>& jpeg, const std::string& what) {
      ExpectSameAnswer(jpeg, name + ": " + what);
      notWhole += !JpegBytesDecodeWhole(jpeg, EJpegCheck::DecoderOnly);
    };

    // Cut short and closed with an end-of-image marker, as a walk that meets one finds it.
    for (const int percent : {1, 30, 70, 99}) {
      std::vector<uint8_t> jpeg(whole.begin(), whole.begin() + data + (end - data) * percent / 100);
      while (jpeg.back() == 0xFF)
        jpeg.pop_back();
      jpeg.insert(jpeg.end(), {0xFF, 0xD9});
      check(jpeg, "cut at " + std::to_string(percent) + "%");
    }
    // Single bytes of the scan data changed, and a stretch overwritten by another file's noise.
    for (int i = 0; i < 200; ++i) {
      std::vector<uint8_t> jpeg = whole;
      jpeg[data + random() % (end - data)] = static_cast<uint8_t>(random());
      check(jpeg, "byte changed, round " + std::to_string(i));
    }
    for (int i = 0; i < 20; ++i) {
      std::vector<uint8_t> jpeg = whole;
      const size_t from = data + random() % (end - data);
      for (size_t at = from; at < std::min(end, from + 600); ++at)
        jpeg[at] = static_cast<uint8_t>(random());
      check(jpeg, "stretch overwritten, round " + std::to_string(i));
    }
    // What may stand between the last block and the end marker.
    const std::vector<std::vector<uint8_t>> tails = {
        {0x12, 0x34},                          // stray bytes
        {0xFF, 0xFF},                          // fill bytes
        {0xFF, 0x00},                          // a stuffed zero
        {0xFF, 0xD3},                          // a restart marker
        {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'},    // a comment
        {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0},  // another scan's header
    };
    for (size_t i = 0; i < tails.size(); ++i) {
      std::vector<uint8_t> jpeg = whole;
      jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(end), tails[i].begin(),
                  tails[i].end());
      check(jpeg, "tail " + std::to_string(i));
    }
    // Restart markers out of their order.
    if (encoding.Restart) {
      std::vector<uint8_t> jpeg = whole;
      for (size_t at = data; at + 1 < end; ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xD1) {
          jpeg[at + 1] = 0xD2;
          break;
        }
      check(jpeg, "restart markers out of order");
    }
    // The damage must have broken some of them, or nothing was compared.
    EXPECT_GT(notWhole, 10) << name;
  }
}

}  // namespace
}  // namespace ornavel::test
