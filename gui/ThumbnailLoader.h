// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of found photos at a box's size, decoded on worker threads from the item's bytes as
// the source holds them (never from a copy, never on the GUI thread): JPEG by libjpeg-turbo's
// scaled decode, PNG/GIF/BMP/TIFF by Qt's readers, camera RAW by LibRaw's embedded preview.
// Every decode is bounded: a hostile header gives no picture, never a huge allocation.

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "pages/TypeInfo.h"
#include "tree/Node.h"

namespace ornavel {

class CStorageMedia;

// The most bytes read for one picture: larger items show their icon.
inline constexpr uint64_t kThumbnailByteLimit = uint64_t{64} << 20;

// A JPEG decoded at the smallest of libjpeg-turbo's scales that still fills box, then fitted into
// it; a null image when it is damaged before its first rows or would decode past the bounds.
QImage DecodeJpegScaled(std::span<const uint8_t> bytes, QSize box);
// Any picture an item of that kind holds, fitted into box; a null image when none.
QImage DecodePicture(EPreviewKind kind, std::span<const uint8_t> bytes, QSize box);

// Reads an item's bytes into bytes, on a worker thread; false when they cannot be read.
using FItemRead = std::function<bool(std::vector<uint8_t>& bytes)>;
// Makes, on the GUI thread, the read of one item; an empty read when its bytes are out of reach.
using FItemReads = std::function<FItemRead(const CNode& item)>;

// A carved item's stretches read from the source (which must outlive every read it makes).
FItemReads CarvedItemReads(std::shared_ptr<const CStorageMedia> source);

class CThumbnailLoader : public QObject {
  Q_OBJECT
 public:
  // Pictures fitted into box; about cacheKiB of them are kept.
  CThumbnailLoader(QSize box, int cacheKiB, QObject* parent = nullptr);
  // Drops what waits and waits for the decodes under way.
  ~CThumbnailLoader() override;

  // Where the items' bytes come from from now on (none: no pictures); forgets every picture.
  void SetReads(FItemReads reads);
  QSize Box() const { return Box_; }
  // Whether an item of that name has a picture to decode.
  static bool HasPicture(const CNode& item);
  // The item's picture once decoded; a null pixmap when it holds none (its icon stands in).
  const QPixmap* Cached(const CNode* item) const { return Pictures.object(item); }
  // Asks for the item's picture unless it is cached or asked for; Ready says when it came.
  void Request(const CNode& item);
  bool Requested(const CNode* item) const { return Waiting.contains(item); }
  // The request, if it has not started, is dropped (its item scrolled out of sight).
  void Drop(const CNode* item);

 signals:
  void Ready(const CNode* item);

 private:
  void Deliver(quint64 generation, const CNode* item, const QImage& image);

  QSize Box_;
  FItemReads Reads;
  QCache<const CNode*, QPixmap> Pictures;
  // Requests not yet answered, each with the flag its job checks before it starts.
  QHash<const CNode*, std::shared_ptr<std::atomic<bool>>> Waiting;
  quint64 Generation = 0;
  QThreadPool Pool;
};

}  // namespace ornavel
