// SPDX-License-Identifier: GPL-3.0-or-later
// The results page's thumbnail grid and preview pane, offscreen: a scan of the sample image shows
// each of its photos as its picture (decoded off the GUI thread, under Qt's model tester),
// hostile JPEGs show their icon, and the pane follows Previous and Next and ticks the item.

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

#include "GuiTestSupport.h"
#include "gui/FoundTreeModel.h"
#include "gui/PreviewPane.h"
#include "gui/ResultsPage.h"
#include "gui/ThumbnailGrid.h"
#include "gui/ThumbnailLoader.h"
#include "gui/Wizard.h"
#include "scan/FileTypeTable.h"
#include "storage/StorageMedia.h"
#include "tree/CarvedTree.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

struct SFixture {
  QTemporaryDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
  CWizard Wizard{Log, Prompter};
  SFixture() { Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString()); }
};

const char* const kSample = ORNAVEL_SOURCE_DIR "/samples/sample.img";

void ScanForJpegs(CWizard& wizard, const std::string& image) {
  CRecovery& recovery = wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image;
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScanners({"JPG, JPEG"}, wizard.Log);
}

QByteArray Fixture(const char* name) {
  QFile file(QString(ORNAVEL_SOURCE_DIR "/tests/fixtures/jpeg/") + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray BytesAt(const QString& image, uint64_t sector, uint64_t size) {
  QFile file(image);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(sector * 512))) return {};
  return file.read(qint64(size));
}

// How far apart two pictures of one size are: the mean difference of their channels, 0 to 255.
double MeanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int column = 0; column < x.width(); ++column) {
      const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * x.width() * x.height());
}

CNode* TypeFolder(CWizard& wizard, const char* prefix) {
  for (CNode* child = wizard.Recovery.Tree.Root()->FirstChild; child; child = child->Next)
    if (child->Name.rfind(prefix, 0) == 0) return child;
  return nullptr;
}

// A JPEG claiming 65,000 pixels square in its frame header, the rest of a real photo.
QByteArray HugeFrame(QByteArray jpeg) {
  const qsizetype sof = jpeg.indexOf("\xFF\xC0");
  if (sof < 0) return {};
  jpeg[sof + 5] = char(0xFD);  // height, then width, big-endian
  jpeg[sof + 6] = char(0xE8);
  jpeg[sof + 7] = char(0xFD);
  jpeg[sof + 8] = char(0xE8);
  return jpeg;
}

// The check sum a PNG chunk ends with (CRC-32 of its type and data).
uint32_t PngCrc(const QByteArray& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (char byte : bytes) {
    crc ^= uint8_t(byte);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

std::span<const uint8_t> Span(const QByteArray& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size())};
}

}  // namespace

class CThumbnailGridTest : public QObject {
  Q_OBJECT
 private slots:
  void TheGridShowsEachScannedPhotoAsItsPicture();
  void HostileJpegsShowTheirIcon();
  void EachFormatDecodesIntoItsBox();
  void ScrolledAwayItemsAreNotDecoded();
  void ThePaneFollowsPreviousAndNextAndTicks();
};

void CThumbnailGridTest::TheGridShowsEachScannedPhotoAsItsPicture() {
  SFixture f;
  ScanForJpegs(f.Wizard, kSample);
  CResultsPage page(f.Wizard, false);
  page.resize(1400, 1000);
  page.show();
  QTRY_VERIFY_WITH_TIMEOUT(page.Totals().Files >= 8, 60000);
  CThumbnailGrid* grid = page.ThumbnailGrid();
  QAbstractItemModelTester tester(grid->model(),
                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
  CNode* photos = TypeFolder(f.Wizard, "JPG");
  QVERIFY(photos);
  page.ShowFolder(photos);
  QSignalSpy ready(&grid->Loader(), &CThumbnailLoader::Ready);
  page.ShowThumbnails(true);
  QVERIFY(grid->isVisible());
  std::vector<CNode*> items;
  for (CNode* item = photos->FirstChild; item; item = item->Next)
    items.push_back(item);
  QVERIFY(items.size() >= 7);
  // Every photo in sight is asked for, and each answer comes as a signal.
  const auto allCame = [&] {
    for (CNode* item : items)
      if (!grid->Loader().Cached(item)) return false;
    return true;
  };
  while (!allCame())
    QVERIFY(ready.wait(20000));
  for (CNode* item : items) {
    const QPixmap* picture = grid->Loader().Cached(item);
    QVERIFY2(!picture->isNull(), item->Name.c_str());
    QVERIFY(picture->width() <= grid->Loader().Box().width());
    QVERIFY(picture->height() <= grid->Loader().Box().height());
    // The photo itself, as Qt decodes it whole, at the picture's size.
    const QImage whole = QImage::fromData(BytesAt(kSample, item->Start, item->Size));
    QVERIFY(!whole.isNull());
    // Fitted into the box: as large as it allows, or the photo's own size when smaller.
    const QSize box = grid->Loader().Box();
    if (whole.width() > box.width() || whole.height() > box.height())
      QVERIFY2(picture->width() == box.width() || picture->height() == box.height(),
               item->Name.c_str());
    else
      QCOMPARE(picture->size(), whole.size());
    const QImage expected =
        whole.scaled(picture->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(MeanDifference(picture->toImage(), expected) < 12, item->Name.c_str());
  }
  SaveScreenshot(&page, "results-grid");
}

void CThumbnailGridTest::HostileJpegsShowTheirIcon() {
  const QByteArray photo = Fixture("baseline.jpg");
  QVERIFY(!photo.isEmpty());
  const QSize box(128, 128);
  struct SCase {
    const char* Name;
    QByteArray Bytes;
    bool Picture;
  } cases[] = {
      {"whole", photo, true},
      {"cut inside its data: what came, the rest grey", photo.left(photo.size() / 2), true},
      {"cut inside its header", photo.left(300), false},
      {"65,000 pixels square", HugeFrame(photo), false},
      {"no JPEG at all", QByteArray(4096, '\x5a'), false},
  };
  for (const SCase& c : cases) {
    const QImage image = DecodeJpegScaled(Span(c.Bytes), box);
    QVERIFY2(image.isNull() != c.Picture, c.Name);
    if (c.Picture) QVERIFY2(image.width() <= box.width() && image.height() <= box.height(), c.Name);
  }

  // In the grid: a card holding the photo and the hostile ones, each an item of its own.
  SFixture f;
  QByteArray card(400 * 512, '\0');
  const uint64_t sectors[] = {4, 120, 200, 260};
  const QByteArray held[] = {photo, photo.left(300), HugeFrame(photo), QByteArray(4096, '\x5a')};
  for (size_t i = 0; i < std::size(held); ++i)
    card.replace(qsizetype(sectors[i] * 512), held[i].size(), held[i]);
  QFile image(f.Dir.filePath("card.img"));
  QVERIFY(image.open(QIODevice::WriteOnly) && image.write(card) == card.size());
  image.close();
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.fileName().toStdString();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  for (size_t i = 0; i < std::size(held); ++i)
    AddCarvedItem(recovery.Tree.Root(), "JPG", sectors[i], uint64_t(held[i].size()), number,
                  EItemEnd::Complete);
  FinishCarvedTree(recovery.Tree.Root());
  // In the order of their sectors: the photo first.
  std::vector<CNode*> items(std::size(held));
  for (CNode* item = recovery.Tree.Root()->FirstChild->FirstChild; item; item = item->Next)
    items[size_t(std::find(std::begin(sectors), std::end(sectors), item->Start) - sectors)] = item;
  CResultsPage page(f.Wizard, true);
  page.resize(1000, 700);
  page.show();
  QTRY_VERIFY(page.Totals().Files == std::size(held));
  page.ShowFolder(items[0]->Parent);
  CThumbnailGrid* grid = page.ThumbnailGrid();
  QSignalSpy ready(&grid->Loader(), &CThumbnailLoader::Ready);
  page.ShowThumbnails(true);
  const auto allCame = [&] {
    for (CNode* item : items)
      if (!grid->Loader().Cached(item)) return false;
    return true;
  };
  while (!allCame())
    QVERIFY(ready.wait(20000));
  QVERIFY(!grid->Loader().Cached(items[0])->isNull());
  for (size_t i = 1; i < items.size(); ++i)
    QVERIFY2(grid->Loader().Cached(items[i])->isNull(), items[i]->Name.c_str());
}

// Qt's readers and LibRaw's embedded preview, at the box's size; a PNG whose header claims
// 60,000 pixels square is refused before it is allocated.
void CThumbnailGridTest::EachFormatDecodesIntoItsBox() {
  const QSize box(96, 96);
  const auto file = [](const QString& path) {
    QFile in(QString(ORNAVEL_SOURCE_DIR "/tests/fixtures/") + path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  };
  QByteArray hugePng = file("png/rgb.png");
  QVERIFY(hugePng.size() > 33);
  for (int at : {16, 20}) {  // IHDR's width and height, then its check sum again
    hugePng[at] = 0;
    hugePng[at + 1] = 0;
    hugePng[at + 2] = char(0xEA);
    hugePng[at + 3] = char(0x60);
  }
  const uint32_t sum = PngCrc(hugePng.mid(12, 17));
  for (int i = 0; i < 4; ++i)
    hugePng[29 + i] = char(sum >> (24 - 8 * i));
  struct SCase {
    QString Path;
    EPreviewKind Kind;
    bool Picture;
  } cases[] = {
      {"png/rgb.png", EPreviewKind::Image, true},
      {"png/gray16.png", EPreviewKind::Image, true},
      {"png/palette-interlaced.png", EPreviewKind::Image, true},
      {"gif/animated.gif", EPreviewKind::Image, true},
      {"bmp/rgb.bmp", EPreviewKind::Image, true},
      {"tiff/tiled-lzw.tif", EPreviewKind::Image, true},
      {"jpeg/progressive.jpg", EPreviewKind::Image, true},
      {"raw/nef/imagemeta-NEF.exif.nef", EPreviewKind::CameraRaw, true},
      {"raw/arw/imagemeta-ARW.exif.arw", EPreviewKind::CameraRaw, true},
      // Only a file's first bytes: no preview to be had.
      {"raw/arw/filetype-fixture-sony-zv-e10.arw", EPreviewKind::CameraRaw, false},
  };
  for (const SCase& c : cases) {
    const QByteArray bytes = file(c.Path);
    QVERIFY2(!bytes.isEmpty(), qPrintable(c.Path));
    const QImage image = DecodePicture(c.Kind, Span(bytes), box);
    QVERIFY2(image.isNull() != c.Picture, qPrintable(c.Path));
    if (c.Picture)
      QVERIFY2(image.width() <= box.width() && image.height() <= box.height() &&
                   std::max(image.width(), image.height()) >= std::min(box.width(), 16),
               qPrintable(c.Path));
  }
  QVERIFY(DecodePicture(EPreviewKind::Image, Span(hugePng), box).isNull());
}

void CThumbnailGridTest::ScrolledAwayItemsAreNotDecoded() {
  // 400 photos in a grid that shows a few rows, their reads held until the grid has scrolled to
  // the end: what was in sight only at first and had not begun is never read.
  SFixture f;
  const QByteArray photo = Fixture("small.jpg");
  QFile image(f.Dir.filePath("card.img"));
  QVERIFY(image.open(QIODevice::WriteOnly) && image.write(photo.leftJustified(4096, '\0')));
  image.close();
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.fileName().toStdString();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  for (int i = 0; i < 400; ++i)
    AddCarvedItem(recovery.Tree.Root(), "JPG", 0, uint64_t(photo.size()), number,
                  EItemEnd::Complete);
  FinishCarvedTree(recovery.Tree.Root());
  CResultsPage page(f.Wizard, true);
  page.resize(900, 600);
  page.show();
  QTRY_VERIFY(page.Totals().Files == 400);
  CNode* folder = recovery.Tree.Root()->FirstChild;
  page.ShowFolder(folder);
  CThumbnailGrid* grid = page.ThumbnailGrid();

  struct SHeldReads {
    std::mutex Mutex;
    std::condition_variable Opened;
    bool Open = false;
    std::set<const CNode*> Read;
    void Release() {
      const std::lock_guard lock(Mutex);
      Open = true;
      Opened.notify_all();
    }
  } held;
  // The page's grid goes before held: its decodes end before held does.
  const auto release = qScopeGuard([&] { held.Release(); });
  auto source = std::make_shared<CPhysicalDisk>();
  QVERIFY(source->Open(recovery.SourceName, recovery.SourceKind));
  const FItemReads reads = CarvedItemReads(source);
  grid->Loader().SetReads([&held, reads](const CNode& item) -> FItemRead {
    return [&held, node = &item, read = reads(item)](std::vector<uint8_t>& bytes) {
      std::unique_lock lock(held.Mutex);
      held.Read.insert(node);
      held.Opened.wait(lock, [&] { return held.Open; });
      return read(bytes);
    };
  });
  page.ShowThumbnails(true);
  // In the grid's order.
  std::vector<CNode*> items;
  for (int row = 0; row < grid->model()->rowCount(grid->rootIndex()); ++row)
    items.push_back(grid->Proxy().NodeAt(grid->model()->index(row, 0, grid->rootIndex())));
  QCOMPARE(items.size(), size_t(400));
  std::vector<CNode*> firstSight;
  QTRY_VERIFY(grid->Loader().Requested(items.front()));
  for (CNode* item : items)
    if (grid->Loader().Requested(item)) firstSight.push_back(item);
  // More in sight than decode at once, and far fewer than all.
  QVERIFY2(firstSight.size() > 4 && firstSight.size() < 100,
           qPrintable(QString::number(firstSight.size())));
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  QTRY_VERIFY(grid->Loader().Requested(items.back()));
  held.Release();
  QSignalSpy ready(&grid->Loader(), &CThumbnailLoader::Ready);
  while (!grid->Loader().Cached(items.back()))
    QVERIFY(ready.wait(20000));
  QTRY_VERIFY(std::none_of(items.begin(), items.end(),
                           [&](CNode* item) { return grid->Loader().Requested(item); }));
  const std::lock_guard lock(held.Mutex);
  size_t readAtFirst = 0;
  for (CNode* item : firstSight) {
    readAtFirst += held.Read.count(item);
    // Dropped before its read began: never decoded.
    if (held.Read.count(item) == 0) QVERIFY(!grid->Loader().Cached(item));
  }
  QVERIFY2(readAtFirst < firstSight.size(), qPrintable(QString::number(readAtFirst)));
  QVERIFY(!grid->Loader().Cached(items.back())->isNull());
}

void CThumbnailGridTest::ThePaneFollowsPreviousAndNextAndTicks() {
  SFixture f;
  ScanForJpegs(f.Wizard, kSample);
  CResultsPage page(f.Wizard, false);
  page.resize(1400, 800);
  page.show();
  QTRY_VERIFY_WITH_TIMEOUT(page.Totals().Files >= 8, 60000);
  CNode* photos = TypeFolder(f.Wizard, "JPG");
  page.ShowFolder(photos);
  CPreviewPane* pane = page.PreviewPane();
  QTreeView* list = page.ItemList();
  const QModelIndex first = list->model()->index(0, 0, list->rootIndex());
  list->setCurrentIndex(first);
  CNode* shown = pane->ShownItem();
  QCOMPARE(shown,
           page.Model().NodeAt(
               static_cast<const QSortFilterProxyModel*>(list->model())->mapToSource(first)));
  // Next, Previous and their keys move the list's current item; the pane shows it.
  pane->findChild<QPushButton*>("paneNext")->click();
  QCOMPARE(list->currentIndex().row(), 1);
  QVERIFY(pane->ShownItem() != shown);
  QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
  QCOMPARE(list->currentIndex().row(), 2);
  QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
  pane->findChild<QPushButton*>("panePrevious")->click();
  QCOMPARE(list->currentIndex().row(), 0);
  QCOMPARE(pane->ShownItem(), shown);
  QVERIFY(!pane->findChild<QPushButton*>("panePrevious")->isEnabled());
  // The picture comes; the properties name the item.
  QTRY_VERIFY_WITH_TIMEOUT(
      !pane->Picture()->pixmap().isNull() && pane->Picture()->pixmap().width() > 64, 20000);
  QVERIFY(pane->findChild<QLabel*>("paneProperties")
              ->text()
              .contains(QString::fromStdString(shown->Name)));
  // Ticked from the pane: the model and the page's totals have it; and back.
  QCOMPARE(pane->Tick()->checkState(), Qt::Unchecked);
  pane->Tick()->click();
  QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  QCOMPARE(f.Wizard.Recovery.Save.FilesSelected, 1u);
  // A tick in the list shows in the pane.
  SaveScreenshot(&page, "results-pane");
  list->model()->setData(first, Qt::Unchecked, Qt::CheckStateRole);
  QCOMPARE(pane->Tick()->checkState(), Qt::Unchecked);
  // The grid shows the same current item and the pane follows it there.
  page.ShowThumbnails(true);
  pane->findChild<QPushButton*>("paneNext")->click();
  QCOMPARE(page.ThumbnailGrid()->currentIndex().row(), 1);
  QCOMPARE(list->currentIndex().row(), 1);
  QVERIFY(pane->ShownItem() != shown);
}

QTEST_MAIN(CThumbnailGridTest)
#include "ThumbnailGridTest.moc"
