// SPDX-License-Identifier: GPL-3.0-or-later
// An item put together from pieces in the wizard: the results list says so with its number of
// pieces and where the first lies, a cut item says at which byte, and the preview copy holds the
// pieces in order.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "gui/FoundTreeModel.h"
#include "gui/PreviewWindow.h"
#include "gui/Wizard.h"
#include "tests/gui/GuiTestSupport.h"
#include "tree/CarvedTree.h"

using namespace ornavel;
using namespace ornavel::test;

// Builds a card image in a temporary folder with one photo split over three separate runs of
// sectors, fills the recovery tree by hand as if a scan had found it, and checks what the results
// list and the preview copy make of it. No scan runs: Pieces and CutAt are written straight onto
// the nodes, and the list texts come from there. The card's layout and the Pieces list must agree,
// because the preview copy is compared byte for byte with the fixture.
class CItemPiecesViewTest : public QObject {
  Q_OBJECT
 private slots:
  void TheListShowsThePiecesAndThePreviewReadsThem();
};

void CItemPiecesViewTest::TheListShowsThePiecesAndThePreviewReadsThem() {
  QFile fixture(QString(ORNAVEL_SOURCE_DIR) + "/tests/fixtures/jpeg/baseline.jpg");
  QVERIFY(fixture.open(QIODevice::ReadOnly));
  const QByteArray jpeg = fixture.readAll();
  // The photo's pieces at sectors 4, 90 and 30 of the card, other bytes around them.
  const qsizetype first = 20 * 512, second = 30 * 512, third = jpeg.size() - first - second;
  QByteArray card(140 * 512, '\x5a');
  // Each replace swaps a run for one of equal length, so the card stays at 140 sectors. The pieces
  // fill sectors 4 to 23, 90 to 119 and 30 onwards; the fixture must be longer than 50 sectors,
  // and its rest must fit in the 60 sectors before 90.
  card.replace(4 * 512, first, jpeg.mid(0, first));
  card.replace(90 * 512, second, jpeg.mid(first, second));
  card.replace(30 * 512, third, jpeg.mid(first + second));
  QTemporaryDir dir;
  QFile image(dir.filePath("card.img"));
  QVERIFY(image.open(QIODevice::WriteOnly) && image.write(card) == card.size());
  image.close();

  CActivityLog log;
  CScriptedPrompter prompter;
  CWizard wizard(log, prompter);
  CRecovery& recovery = wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.fileName().toStdString();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Tree.Reset(NewCarvedRoot());
  uint64_t number = 0;
  AddCarvedItem(recovery.Tree.Root(), "JPG", 4, uint64_t(jpeg.size()), number,
                EItemEnd::Reassembled);
  AddCarvedItem(recovery.Tree.Root(), "JPG", 125, 6000, number, EItemEnd::Cut);
  FinishCarvedTree(recovery.Tree.Root());
  CNode* type = recovery.Tree.Root()->FirstChild;
  // The order of the two children is not assumed: the photo is the one starting at sector 4.
  CNode* photo = type->FirstChild->Start == 4 ? type->FirstChild : type->FirstChild->Next;
  CNode* cut = photo == type->FirstChild ? photo->Next : type->FirstChild;
  // Pairs of first sector and byte count, in file order and not card order: 90 comes before 30.
  photo->Pieces = {{4, uint64_t(first)}, {90, uint64_t(second)}, {30, uint64_t(third)}};
  cut->CutAt = 4096;

  CFoundTreeModel model;
  model.Reset(recovery.Tree.Root(), true);
  const auto shown = [&](const CNode* node, int column) {
    return model.IndexOf(node, column).data().toString();
  };
  QCOMPARE(shown(photo, CFoundTreeModel::kCompleteness), QString("reassembled (3 pieces)"));
  QCOMPARE(shown(photo, CFoundTreeModel::kPlace), QString("sector 4, 3 pieces"));
  QCOMPARE(shown(cut, CFoundTreeModel::kCompleteness), QString("cut at byte 4096"));
  QCOMPARE(shown(cut, CFoundTreeModel::kPlace), QString("sector 125"));

  QVERIFY(QDir().mkpath(dir.filePath("preview")));
  const QString staged = StagePreviewFile(wizard, *photo, dir.filePath("preview"));
  QVERIFY(!staged.isEmpty());
  QFile copy(staged);
  QVERIFY(copy.open(QIODevice::ReadOnly));
  QVERIFY(copy.readAll() == jpeg);
}

QTEST_MAIN(CItemPiecesViewTest)
#include "ItemPiecesViewTest.moc"
