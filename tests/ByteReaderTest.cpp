// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ByteReader.h"

#include <gtest/gtest.h>

namespace ornavel {
namespace {

// Checks a bounds-checked byte reader over nine bytes, each holding its position plus one, so an
// expected number shows which bytes were read and in which order.
const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteReaderTest, ReadsBothByteOrdersAndTypedFields) {
  const CByteReader r(kBytes, sizeof kBytes);
  EXPECT_EQ(r.Le16(0), 0x0201);
  EXPECT_EQ(r.Be16(0), 0x0102);
  EXPECT_EQ(r.Le32(1), 0x05040302u);
  EXPECT_EQ(r.Be32(1), 0x02030405u);
  EXPECT_EQ(r.Le64(1), 0x0908070605040302u);
  EXPECT_EQ(r.Be64(0), 0x0102030405060708u);
  EXPECT_EQ(r.Get(SLe16{7}), 0x0908);
  // The base 5 and the field's own position 2 add up to byte 7, hence 0x0809.
  EXPECT_EQ(r.Get(SBe16{2}, 5), 0x0809);
  EXPECT_EQ(r.Number(2, 3, EByteOrder::Big), 0x030405u);
  EXPECT_TRUE(r.Matches(0, "\x01\x02"));
  EXPECT_FALSE(r.Overrun());
}

TEST(ByteReaderTest, FieldsOutsideTheSpanReadAsZeroAndMarkTheReader) {
  struct SCase {
    size_t At;
    size_t Size;
  };
  // In the last case position plus size wraps round to 2, which would look like a range inside the
  // span.
  for (const SCase c : {SCase{8, 2}, SCase{9, 1}, SCase{2, 8}, SCase{SIZE_MAX - 1, 4}}) {
    const CByteReader r(kBytes, sizeof kBytes);
    EXPECT_EQ(r.Number(c.At, c.Size, EByteOrder::Little), 0u) << c.At << "+" << c.Size;
    EXPECT_TRUE(r.Overrun());
  }
  const CByteReader r(kBytes, sizeof kBytes);
  EXPECT_TRUE(r.Bytes(5, 5).empty());
  // Only one byte is left at 8, so the missing second one must not pass for a zero.
  EXPECT_FALSE(r.Matches(8, std::string_view("\x09\x00", 2)));
  EXPECT_EQ(r.Sub(7).Size(), 2u);
  EXPECT_EQ(r.Sub(10).Size(), 0u);
}

}  // namespace
}  // namespace ornavel
