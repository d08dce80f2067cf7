// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ThumbnailLoader.h"

// jpeglib.h needs size_t and FILE declared first.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>
#include <libraw/libraw.h>

#include <QBuffer>
#include <QImageReader>

#include "storage/StorageMedia.h"
#include "tree/ItemPieces.h"

namespace ornavel {
namespace {

// What one decode may take: the decoder's own memory, and the picture it puts out (a 1/8 scale
// of a 65,535-pixel-square header would still be 8,192 pixels square).
constexpr long kJpegDecoderMemory = 96L << 20;
constexpr uint64_t kMostPicturePixels = uint64_t{4096} * 4096;
constexpr int kQtReaderMiB = 128;
constexpr int kReadChunk = 4 << 20;

struct SJpegErrors {
  jpeg_error_mgr Manager;
  std::jmp_buf Escape;
};

[[noreturn]] void OnJpegError(j_common_ptr decoder) {
  std::longjmp(reinterpret_cast<SJpegErrors*>(decoder->err)->Escape, 1);
}

void QuietJpegMessage(j_common_ptr, int) {}

// setjmp forbids non-trivial objects alive across the jump: each phase keeps to plain data.
bool JpegHeader(jpeg_decompress_struct& decoder, SJpegErrors& errors,
                std::span<const uint8_t> bytes, QSize box) {
  if (setjmp(errors.Escape) != 0) return false;
  jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK) return false;
  decoder.mem->max_memory_to_use = kJpegDecoderMemory;
  // The smallest eighth that still fills the box the picture is fitted into.
  const double fit = std::min(double(box.width()) / std::max(1u, decoder.image_width),
                              double(box.height()) / std::max(1u, decoder.image_height));
  decoder.scale_num = static_cast<unsigned>(std::clamp(std::ceil(fit * 8), 1.0, 8.0));
  decoder.scale_denom = 8;
  decoder.out_color_space = JCS_EXT_RGBX;
  decoder.dct_method = JDCT_IFAST;
  jpeg_calc_output_dimensions(&decoder);
  return uint64_t{decoder.output_width} * decoder.output_height <= kMostPicturePixels;
}

// The rows into rows[]; the number that came (the rest of a cut picture stays grey).
unsigned JpegRows(jpeg_decompress_struct& decoder, SJpegErrors& errors, uint8_t* const* rows,
                  volatile unsigned& done) {
  if (setjmp(errors.Escape) != 0) return done;
  jpeg_start_decompress(&decoder);
  while (decoder.output_scanline < decoder.output_height) {
    JSAMPROW row = rows[decoder.output_scanline];
    if (jpeg_read_scanlines(&decoder, &row, 1) != 1) break;
    done = decoder.output_scanline;
  }
  return done;
}

QImage Fitted(const QImage& image, QSize box) {
  if (image.isNull() || (image.width() <= box.width() && image.height() <= box.height()))
    return image;
  return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage DecodeWithQt(std::span<const uint8_t> bytes, QSize box) {
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid() || uint64_t(size.width()) * uint64_t(size.height()) > kMostPicturePixels * 8)
    return {};
  if (size.width() > box.width() || size.height() > box.height())
    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  return Fitted(reader.read(), box);
}

QImage RawPreview(std::span<const uint8_t> bytes, QSize box) {
  libraw_data_t* raw = libraw_init(0);
  if (!raw) return {};
  QImage image;
  // LibRaw's C interface takes the buffer as writable; it only reads it.
  if (libraw_open_buffer(raw, const_cast<uint8_t*>(bytes.data()), bytes.size()) == LIBRAW_SUCCESS &&
      libraw_unpack_thumb(raw) == LIBRAW_SUCCESS) {
    int error = 0;
    if (libraw_processed_image_t* thumb = libraw_dcraw_make_mem_thumb(raw, &error)) {
      if (thumb->type == LIBRAW_IMAGE_JPEG)
        image = DecodeJpegScaled(std::span(thumb->data, thumb->data_size), box);
      else if (thumb->type == LIBRAW_IMAGE_BITMAP && thumb->colors == 3 && thumb->bits == 8)
        image = Fitted(QImage(thumb->data, thumb->width, thumb->height, thumb->width * 3,
                              QImage::Format_RGB888),
                       box)
                    .copy();
      libraw_dcraw_clear_mem(thumb);
    }
  }
  libraw_close(raw);
  return image;
}

// Whole sectors read, the stretch cut out of them.
bool ReadStretch(const CStorageMedia& source, const SItemStretch& stretch,
                 std::vector<uint8_t>& bytes) {
  const uint32_t ss = source.BytesPerSector;
  if (ss == 0 || ss > uint32_t(kReadChunk)) return false;
  std::vector<uint8_t> buffer(size_t(kReadChunk) + ss);
  uint64_t at = stretch.SourceByte;
  const uint64_t end = stretch.SourceByte + stretch.Bytes;
  while (at < end) {
    const uint64_t sector = at / ss;
    const uint64_t skip = at % ss;
    const uint64_t want = std::min<uint64_t>(end - at, kReadChunk);
    const auto sectors = static_cast<uint32_t>((skip + want + ss - 1) / ss);
    if (!source.ReadSectors(buffer.data(), sectors * ss, sector)) return false;
    bytes.insert(bytes.end(), buffer.begin() + static_cast<ptrdiff_t>(skip),
                 buffer.begin() + static_cast<ptrdiff_t>(skip + want));
    at += want;
  }
  return true;
}

}  // namespace

QImage DecodeJpegScaled(std::span<const uint8_t> bytes, QSize box) {
  SJpegErrors errors{};
  jpeg_decompress_struct decoder{};
  decoder.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = OnJpegError;
  errors.Manager.emit_message = QuietJpegMessage;
  jpeg_create_decompress(&decoder);
  QImage image;
  if (JpegHeader(decoder, errors, bytes, box)) {
    image = QImage(int(decoder.output_width), int(decoder.output_height), QImage::Format_RGBX8888);
    if (!image.isNull()) {
      image.fill(Qt::gray);
      std::vector<uint8_t*> rows(decoder.output_height);
      for (int y = 0; y < image.height(); ++y)
        rows[size_t(y)] = image.scanLine(y);
      volatile unsigned done = 0;
      if (JpegRows(decoder, errors, rows.data(), done) == 0) image = QImage();
    }
  }
  jpeg_destroy_decompress(&decoder);
  return Fitted(image, box);
}

QImage DecodePicture(EPreviewKind kind, std::span<const uint8_t> bytes, QSize box) {
  switch (kind) {
    case EPreviewKind::CameraRaw:
      return RawPreview(bytes, box);
    case EPreviewKind::Image:
      // Whatever the name says, the bytes say which decoder reads them.
      // A JPEG the scaled decode cannot colour (CMYK) goes to Qt's reader, bounded as any.
      if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        if (QImage image = DecodeJpegScaled(bytes, box); !image.isNull()) return image;
      return DecodeWithQt(bytes, box);
    case EPreviewKind::Media:
    case EPreviewKind::None:
      break;
  }
  return {};
}

FItemReads CarvedItemReads(std::shared_ptr<const CStorageMedia> source) {
  return [source](const CNode& item) -> FItemRead {
    std::optional<std::vector<SItemStretch>> stretches =
        ItemStretches(item, source->BytesPerSector);
    if (!stretches) return {};
    return [source, stretches = std::move(*stretches)](std::vector<uint8_t>& bytes) {
      for (const SItemStretch& stretch : stretches)
        if (!ReadStretch(*source, stretch, bytes)) return false;
      return true;
    };
  };
}

CThumbnailLoader::CThumbnailLoader(QSize box, int cacheKiB, QObject* parent)
    : QObject(parent), Box_(box), Pictures(cacheKiB) {
  // Qt's readers refuse a picture past this before they allocate it (Qt's own default, made
  // sure of).
  QImageReader::setAllocationLimit(kQtReaderMiB);
  Pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

CThumbnailLoader::~CThumbnailLoader() {
  SetReads({});
  Pool.waitForDone();
}

void CThumbnailLoader::SetReads(FItemReads reads) {
  for (const auto& wanted : std::as_const(Waiting))
    wanted->store(false);
  Waiting.clear();
  Pictures.clear();
  ++Generation;
  Reads = std::move(reads);
}

bool CThumbnailLoader::HasPicture(const CNode& item) {
  if (item.IsFolder() || item.Size == 0 || item.Size > kThumbnailByteLimit) return false;
  const EPreviewKind kind = PreviewKindFor(item.Name);
  return kind == EPreviewKind::Image || kind == EPreviewKind::CameraRaw;
}

void CThumbnailLoader::Request(const CNode& item) {
  if (Pictures.contains(&item) || Waiting.contains(&item)) return;
  FItemRead read = HasPicture(item) && Reads ? Reads(item) : FItemRead();
  if (!read) {
    Pictures.insert(&item, new QPixmap, 1);
    return;
  }
  auto wanted = std::make_shared<std::atomic<bool>>(true);
  Waiting.insert(&item, wanted);
  const EPreviewKind kind = PreviewKindFor(item.Name);
  const uint64_t size = item.Size;
  Pool.start([this, generation = Generation, node = &item, read = std::move(read), wanted, kind,
              size, box = Box_] {
    if (!wanted->load()) return;
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    QImage image;
    if (read(bytes)) {
      // Dropped while its bytes came: the picture is made when it is in sight again.
      if (!wanted->load()) return;
      image = DecodePicture(kind, bytes, box);
    }
    // Queued to the GUI thread; a loader gone by then takes the event with it.
    QMetaObject::invokeMethod(
        this, [this, generation, node, image] { Deliver(generation, node, image); },
        Qt::QueuedConnection);
  });
}

void CThumbnailLoader::Drop(const CNode* item) {
  if (auto it = Waiting.find(item); it != Waiting.end()) {
    it.value()->store(false);
    Waiting.erase(it);
  }
}

void CThumbnailLoader::Deliver(quint64 generation, const CNode* item, const QImage& image) {
  // A decode that ran to its end is kept even when its request was dropped meanwhile.
  if (generation != Generation) return;
  Waiting.remove(item);
  auto* picture = new QPixmap(QPixmap::fromImage(image));
  Pictures.insert(item, picture, std::max<qsizetype>(1, image.sizeInBytes() / 1024));
  emit Ready(item);
}

}  // namespace ornavel
