// SPDX-License-Identifier: GPL-3.0-or-later
// The results list's filters, offscreen, over a scan of an image holding real JPEGs (cjpeg,
// tagged by exiftool), a PNG and a JPEG cut short by the image's end: each filter of the bar on
// and off under Qt's model tester, the folders that keep a passing file, the name filter as it is
// typed, and the photos' date taken, camera and size in the list and its sort.

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <cstdlib>
#include <fstream>
#include <set>

#include "GuiTestSupport.h"
#include "gui/FilterBar.h"
#include "gui/FoundTreeModel.h"
#include "gui/ResultsFilter.h"
#include "gui/ResultsPage.h"
#include "gui/Wizard.h"
#include "scan/FileTypeTable.h"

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

// A width x height JPEG of noise from cjpeg, tagged by exiftool with the arguments; empty when a
// tool failed.
QByteArray Jpeg(const QTemporaryDir& dir, const QString& name, int width, int height,
                const QString& exiftoolArguments) {
  const QString ppm = dir.filePath(name + ".ppm"), jpeg = dir.filePath(name + ".jpg");
  {
    std::ofstream out(ppm.toStdString(), std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    uint32_t noise = 12345;
    for (int i = 0; i < width * height * 3; ++i) {
      noise = noise * 1103515245 + 12345;
      out.put(static_cast<char>(noise >> 24));
    }
  }
  QString make = QString("cjpeg -quality 95 '%1' > '%2'").arg(ppm, jpeg);
  if (!exiftoolArguments.isEmpty())
    make += QString(" && exiftool -q -overwrite_original %1 '%2'").arg(exiftoolArguments, jpeg);
  if (std::system(make.toLocal8Bit().constData()) != 0) return {};
  QFile file(jpeg);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files and folders below the proxy's row, as the list would show them.
void Shown(const QAbstractItemModel& model, const QModelIndex& parent, const CResultsFilter& proxy,
           std::set<const CNode*>& files, std::set<const CNode*>& folders) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    const CNode* node = proxy.NodeAt(index);
    (node->IsFolder() ? folders : files).insert(node);
    Shown(model, index, proxy, files, folders);
  }
}

}  // namespace

class CResultsFilterTest : public QObject {
  Q_OBJECT
 private slots:
  void FiltersPhotoFactsAndSort();
};

void CResultsFilterTest::FiltersPhotoFactsAndSort() {
  const char* missing = std::system("command -v cjpeg >/dev/null && command -v exiftool >/dev/null")
                            ? "cjpeg and exiftool make the photos"
                            : nullptr;
  if (missing) QFAIL(missing);
  SFixture f;
  const QByteArray summer = Jpeg(f.Dir, "summer", 64, 48,
                                 "'-DateTimeOriginal=2024:07:14 15:32:10' -Make=PENTAX "
                                 "'-Model=PENTAX K-1'");
  const QByteArray older = Jpeg(f.Dir, "older", 320, 240,
                                "'-DateTimeOriginal=2019:03:02 08:00:00' -Make=Canon "
                                "'-Model=Canon EOS 5D'");
  const QByteArray plain = Jpeg(f.Dir, "plain", 40, 30, {});
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(&buffer, "PNG"));
  }
  QVERIFY(!summer.isEmpty() && !older.isEmpty() && !plain.isEmpty());
  QVERIFY(older.size() > 10 * 1024 && summer.size() < 10 * 1024);
  // Each file at its own sector; the last JPEG runs past the image's end.
  const QString image = f.Dir.filePath("card.img");
  {
    QByteArray bytes(2 << 20, '\0');
    const qsizetype places[] = {64, 512, 1024, 1536};
    const QByteArray* files[] = {&summer, &older, &plain, &png};
    for (int i = 0; i < 4; ++i)
      bytes.replace(places[i] * 512, files[i]->size(), *files[i]);
    bytes.append(older.left(older.size() / 2));
    QFile out(image);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
  }
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.toStdString();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScanners({"JPG, JPEG", "PNG"}, f.Wizard.Log);
  CResultsPage page(f.Wizard, false);
  page.show();
  QTRY_VERIFY_WITH_TIMEOUT(page.Totals().Files >= 5, 60000);  // the scan page has come and gone

  auto& proxy = *qobject_cast<CResultsFilter*>(page.ItemList()->model());
  QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
  CFoundTreeModel& model = page.Model();
  const auto text = [&](const CNode* node, int column) {
    return model.IndexOf(node, column).data().toString();
  };
  // The photos' facts in their columns; the cut copy of the Canon photo says the same.
  std::set<const CNode*> all, folders;
  Shown(proxy, {}, proxy, all, folders);
  QCOMPARE(all.size(), size_t(5));
  const CNode *pentax = nullptr, *canon = nullptr, *pngItem = nullptr, *cut = nullptr;
  for (const CNode* node : all) {
    if (node->Start == 64) pentax = node;
    if (node->Start == 512) canon = node;
    if (node->Start == 1536) pngItem = node;
    if (node->End == EItemEnd::Cut) cut = node;
  }
  QVERIFY(pentax && canon && pngItem && cut);
  // Read off the GUI thread: the list shows them as they come.
  QTRY_COMPARE(text(pentax, CFoundTreeModel::kTaken), QString("2024-07-14 15:32:10"));
  QTRY_VERIFY(!text(cut, CFoundTreeModel::kTaken).isEmpty());
  QCOMPARE(text(pentax, CFoundTreeModel::kTaken), QString("2024-07-14 15:32:10"));
  QCOMPARE(text(pentax, CFoundTreeModel::kCamera), QString("PENTAX K-1"));
  QCOMPARE(text(pentax, CFoundTreeModel::kDimensions), QString("64 × 48"));
  QCOMPARE(text(canon, CFoundTreeModel::kCamera), QString("Canon EOS 5D"));
  QCOMPARE(text(canon, CFoundTreeModel::kDimensions), QString("320 × 240"));
  QCOMPARE(text(cut, CFoundTreeModel::kTaken), QString("2019-03-02 08:00:00"));
  for (const CNode* node : all)
    if (node->Start == 1024 || node == pngItem)
      QVERIFY(text(node, CFoundTreeModel::kCamera).isEmpty());

  CFilterBar& bar = *page.FilterBar();
  const auto shownFiles = [&] {
    std::set<const CNode*> files, shownFolders;
    Shown(proxy, {}, proxy, files, shownFolders);
    return files;
  };
  const auto shownFolders = [&] {
    std::set<const CNode*> files, shownFolders;
    Shown(proxy, {}, proxy, files, shownFolders);
    return shownFolders;
  };
  const auto only = [&](std::initializer_list<const CNode*> nodes) {
    return std::set<const CNode*>(nodes);
  };
  // Complete only: the cut copy goes, and comes back.
  bar.CompleteOnly()->setChecked(true);
  std::set<const CNode*> whole = all;
  whole.erase(cut);
  QCOMPARE(shownFiles(), whole);
  bar.CompleteOnly()->setChecked(false);
  QCOMPARE(shownFiles(), all);
  // At least 10 KB: the Canon photo and, if its half holds that much, its cut copy.
  bar.MinSize()->setCurrentIndex(bar.MinSize()->findData(10ULL * 1024));
  for (const CNode* node : all)
    QCOMPARE(shownFiles().count(node) == 1, node->Size >= 10 * 1024);
  QVERIFY(shownFiles().count(canon));
  bar.MinSize()->setCurrentIndex(0);
  QCOMPARE(shownFiles(), all);
  // PNG alone: the JPEG folder holds nothing that passes and is not shown; the PNG folder is.
  const std::set<const CNode*> everyFolder = shownFolders();
  const int pngType = bar.Type()->findData(QString("PNG"));
  QVERIFY(pngType > 0);
  bar.Type()->setCurrentIndex(pngType);
  QCOMPARE(shownFiles(), only({pngItem}));
  QVERIFY(shownFolders().count(pngItem->Parent));
  QVERIFY(!shownFolders().count(pentax->Parent));
  QVERIFY(shownFolders().count(model.Root()));
  bar.Type()->setCurrentIndex(0);
  QCOMPARE(shownFolders(), everyFolder);
  // July 2024: the Pentax photo only (the others are taken earlier or carry no date).
  bar.DateRange()->setChecked(true);
  bar.From()->setDate(QDate(2024, 7, 1));
  bar.To()->setDate(QDate(2024, 7, 31));
  QCOMPARE(shownFiles(), only({pentax}));
  QVERIFY(!shownFolders().count(pngItem->Parent));
  bar.From()->setDate(QDate(2019, 1, 1));
  QCOMPARE(shownFiles(), only({pentax, canon, cut}));
  bar.DateRange()->setChecked(false);
  QCOMPARE(shownFiles(), all);

  // The name filter, as typed: after each key the files whose name holds what is typed so far.
  auto* name = page.findChild<QLineEdit*>("nameFilter");
  QVERIFY(name);
  const QString typed = QString::fromStdString(pentax->Name);
  for (int i = 0; i < typed.size(); ++i) {
    QTest::keyClick(name, typed[i].toLatin1());
    std::set<const CNode*> expected;
    for (const CNode* node : all)
      if (QString::fromStdString(node->Name).contains(typed.left(i + 1), Qt::CaseInsensitive))
        expected.insert(node);
    QCOMPARE(shownFiles(), expected);
  }
  QVERIFY(shownFiles().count(pentax));
  QVERIFY(!shownFolders().count(pngItem->Parent));
  name->clear();
  QCOMPARE(shownFiles(), all);

  // Sorted by date taken: the older photos first, the undated ones before any date.
  page.ShowFolder(pentax->Parent);
  page.ItemList()->sortByColumn(CFoundTreeModel::kTaken, Qt::AscendingOrder);
  const QModelIndex folder = proxy.IndexOf(pentax->Parent);
  std::vector<const CNode*> order;
  for (int row = 0; row < proxy.rowCount(folder); ++row)
    order.push_back(proxy.NodeAt(proxy.index(row, 0, folder)));
  const auto at = [&](const CNode* node) { return std::find(order.begin(), order.end(), node); };
  QVERIFY(at(canon) < at(pentax) && at(cut) < at(pentax) && at(pentax) != order.end());
  QVERIFY(text(order.front(), CFoundTreeModel::kTaken).isEmpty());
}

QTEST_MAIN(CResultsFilterTest)
#include "ResultsFilterTest.moc"
