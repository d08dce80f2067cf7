// SPDX-License-Identifier: GPL-3.0-or-later
// The results page's model, offscreen: Qt's model tester over a scanned card's tree and a
// 100,000-deep chain, every click's check states against the tree's own rules, and the page's
// keys: Enter in the list stays, Escape asks about the session, a stopped scan says partial.

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "GuiTestSupport.h"
#include "fs/LogicalDisk.h"
#include "gui/FoundTreeModel.h"
#include "gui/ResultsPage.h"
#include "gui/ScanPage.h"
#include "gui/Wizard.h"
#include "pages/ResultsChecks.h"
#include "platform/RunGate.h"
#include "scan/FileTypeTable.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

class CSilentSink : public IMessageSink {
 public:
  void Send(const CWorkerMessage&) override {}
};

struct SFixture {
  QTemporaryDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
  CWizard Wizard{Log, Prompter};
  SFixture() { Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString()); }
};

std::vector<CNode*> NodesOf(CNode* root) {
  std::vector<CNode*> nodes{root};
  ForEachBelow(root, [&](CNode* node) { nodes.push_back(node); });
  return nodes;
}

// A chain of folders depth deep, each folder the only child of the one above, with one file at
// the bottom; returns the file.
CNode* MakeChain(CFoundTree& tree, int depth) {
  auto* root = new CNode;
  root->SetName("Root");
  root->Flags = kNodeFolder;
  tree.Reset(root);
  CNode* up = root;
  for (int i = 0; i < depth; ++i) {
    auto* folder = new CNode;
    folder->SetName("level");
    folder->Flags = kNodeFolder;
    up->InsertChild(folder);
    up = folder;
  }
  auto* file = new CNode;
  file->SetName("deep.jpg");
  file->Size = 1;
  up->InsertChild(file);
  for (CNode* node : NodesOf(root))
    node->Checked = 0;
  return file;
}

// The recovery set to scan the sample image for JPEG files, as Recover Advanced of an image does.
void ScanSampleImage(CWizard& wizard, const std::string& image) {
  CRecovery& recovery = wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image;
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScanners({"JPG, JPEG"}, wizard.Log);
}

}  // namespace

class CResultsModelTest : public QObject {
  Q_OBJECT
 private slots:
  void ScannedCardKeepsTheModelRulesAndTheTreesChecks();
  void DeepChainTicksWithoutRecursion();
  void DeepChainOnThePage();
  void EnterInTheListStaysAndEscapeAsks();
  void StoppedScanSaysPartial();
  void ASourceHoldingNothingSaysSo();
  void AnOverwrittenFileNamesTheFileThatTookIt();
};

// A card with nested folders read by the FAT reader: the model and both proxies pass Qt's
// tester, and every click gives the states and marks the tree's own check rules give.
void CResultsModelTest::ScannedCardKeepsTheModelRulesAndTheTreesChecks() {
  QTemporaryDir dir;
  const std::string image = dir.filePath("card.img").toStdString();
  const std::string photo = dir.filePath("photo.jpg").toStdString();
  std::string make = "truncate -s 32M '" + image + "' && mkfs.fat -F 16 '" + image +
                     "' >/dev/null && printf 'a photo' > '" + photo + "' && mmd -i '" + image +
                     "' ::DCIM ::DCIM/100CANON ::DCIM/101CANON ::EMPTY";
  for (const char* name : {"DCIM/100CANON/IMG_1.JPG", "DCIM/100CANON/IMG_12.JPG",
                           "DCIM/101CANON/IMG_2.JPG", "TOP.JPG"})
    make += " && mcopy -i '" + image + "' '" + photo + "' ::" + name;
  QVERIFY2(std::system(make.c_str()) == 0, "mkfs.fat and mtools make the card");
  std::unique_ptr<CLogicalDisk> reader = MakeReader(VolumeFileSystemName(image));
  QVERIFY(reader);
  QCOMPARE(reader->OpenVolume(image), 1);
  QCOMPARE(reader->ReadBootSector(), 1);
  QCOMPARE(reader->LoadVolumeLayout(), 1);
  CSilentSink sink;
  CRunGate gate;
  gate.KeepRunning = 1;
  reader->AddExtension("JPG");
  CFoundTree tree;
  reader->AdvancedScan(tree, sink, gate);
  QVERIFY(tree.Root());
  const std::vector<CNode*> nodes = NodesOf(tree.Root());
  QVERIFY(nodes.size() >= 9);
  for (CNode* node : nodes)
    node->Checked = 0;
  // The same tree clicked through the tree's own rules.
  CFoundTree reference(CopyTree(tree.Root()));
  const std::vector<CNode*> same = NodesOf(reference.Root());

  CFoundTreeModel model;
  model.Reset(tree.Root(), false);
  CFoundItemsProxy list(model, false), folders(model, true);
  list.sort(CFoundTreeModel::kSize, Qt::DescendingOrder);
  QAbstractItemModelTester checkModel(&model,
                                      QAbstractItemModelTester::FailureReportingMode::QtTest);
  QAbstractItemModelTester checkList(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QAbstractItemModelTester checkFolders(&folders,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
  list.SetNameFilter("img_1");
  QVERIFY(list.IndexOf(nodes.front()).isValid());
  list.SetNameFilter({});

  // Every node clicked in turn, twice round, so folders are clicked checked, unchecked and partly.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < nodes.size(); i += round + 1) {
      model.ToggleNode(nodes[i]);
      ToggleItem(same[i]);
      for (size_t j = 0; j < nodes.size(); ++j) {
        QCOMPARE(nodes[j]->Checked, same[j]->Checked);
        QCOMPARE(int(model.StateOf(nodes[j])), int(CheckStateOf(same[j])));
        const QModelIndex shown = list.IndexOf(nodes[j]);
        QCOMPARE(shown.data(Qt::CheckStateRole).toInt(),
                 int(CheckStateOf(same[j]) == ECheckState::Checked  ? Qt::Checked
                     : CheckStateOf(same[j]) == ECheckState::Partly ? Qt::PartiallyChecked
                                                                    : Qt::Unchecked));
        QCOMPARE(list.NodeAt(shown), nodes[j]);
      }
    }
  }
  // The folder view holds the folders only; the list sorts by size, then by the numbers in names.
  const QModelIndex top = folders.IndexOf(nodes.front());
  QVERIFY(folders.rowCount(top) >= 2);  // DCIM and EMPTY at least
  for (int row = 0; row < folders.rowCount(top); ++row)
    QVERIFY(folders.NodeAt(folders.index(row, 0, top))->IsFolder());
  QCOMPARE(list.rowCount(list.IndexOf(nodes.front())), folders.rowCount(top) + 1);  // TOP.JPG
  for (CNode* node : nodes) {
    if (node->Name != "100CANON") continue;
    list.sort(CFoundTreeModel::kName, Qt::AscendingOrder);
    const QModelIndex canon = list.IndexOf(node);
    QCOMPARE(list.index(0, 0, canon).data().toString(), QString("IMG_1.JPG"));
    QCOMPARE(list.index(1, 0, canon).data().toString(), QString("IMG_12.JPG"));
    QCOMPARE(list.index(0, CFoundTreeModel::kSize, canon).data().toString(), QString("7 bytes"));
  }
}

// 100,000 folders, each inside the one before: the model, its tester and a tick at the bottom
// work without recursion, and a tick refreshes only the ancestors whose box changes.
void CResultsModelTest::DeepChainTicksWithoutRecursion() {
  constexpr int kDepth = 100'000;
  CFoundTree tree;
  CNode* deep = MakeChain(tree, kDepth);
  CFoundTreeModel model;
  model.Reset(tree.Root(), false);
  CFoundItemsProxy list(model, false);
  list.sort(CFoundTreeModel::kName, Qt::AscendingOrder);
  {
    // The testers check the shape; a tick's 100,000 row changes they would check one by one.
    QAbstractItemModelTester checkModel(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester checkList(&list,
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex bottom = list.IndexOf(deep);
    QVERIFY(bottom.isValid());
    QCOMPARE(list.NodeAt(bottom), deep);
    QCOMPARE(list.parent(bottom).parent(), list.IndexOf(deep->Parent->Parent));
  }
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.ToggleNode(deep);
  QCOMPARE(int(model.StateOf(tree.Root())), int(ECheckState::Checked));
  QVERIFY(tree.Root()->Checked);
  QCOMPARE(changed.size(), kDepth + 2);  // the file and every folder above it
  model.ToggleNode(tree.Root());
  QVERIFY(!deep->Checked && !tree.Root()->Checked);
  // Half way down, a folder with a checked and an unchecked file beside the chain: ticking the
  // bottom changes the folders below it only, as it stays partly checked.
  CNode* middle = deep;
  for (int i = 0; i < kDepth / 2; ++i)
    middle = middle->Parent;
  for (bool checked : {true, false}) {
    auto* beside = new CNode;
    beside->SetName(checked ? "checked.jpg" : "unchecked.jpg");
    beside->Checked = checked;
    middle->InsertChild(beside);
  }
  for (CNode* up = middle; up; up = up->Parent)
    up->Checked = 1;
  model.Reset(tree.Root(), false);
  QCOMPARE(int(model.StateOf(middle)), int(ECheckState::Partly));
  changed.clear();
  model.ToggleNode(deep);
  QCOMPARE(int(model.StateOf(middle)), int(ECheckState::Partly));
  QCOMPARE(int(model.StateOf(middle->FirstChild->Next->Next)), int(ECheckState::Checked));
  QCOMPARE(changed.size(), kDepth / 2);  // the file and the folders between it and middle
  model.ToggleNode(tree.Root());
  QVERIFY(!deep->Checked && !middle->Checked);
  QCOMPARE(int(model.StateOf(middle)), int(ECheckState::Unchecked));
}

// The page shows the bottom of a 100,000-deep chain (the folder tree opens only its last levels)
// and ticks there.
void CResultsModelTest::DeepChainOnThePage() {
  SFixture f;
  f.Wizard.Recovery.Mode = ERecoveryMode::Formatted;
  CNode* deep = MakeChain(f.Wizard.Recovery.Tree, 100'000);
  CResultsPage page(f.Wizard, true);
  page.show();
  QTRY_COMPARE(page.Totals().Folders, 100'000u);
  page.ShowFolder(deep->Parent);
  QTreeView* folders = page.FolderTree();
  const auto* tree = static_cast<const QSortFilterProxyModel*>(folders->model());
  QCOMPARE(page.Model().NodeAt(tree->mapToSource(folders->currentIndex())), deep->Parent);
  QVERIFY(folders->rootIndex().isValid());  // the tree from an ancestor some levels up
  QVERIFY(folders->isExpanded(folders->currentIndex().parent()));
  QCOMPARE(ShownRows(page.ItemList()), 1);
  const QModelIndex file = page.ItemList()->model()->index(0, 0, page.ItemList()->rootIndex());
  QVERIFY(page.ItemList()->model()->setData(file, Qt::Checked, Qt::CheckStateRole));
  QCOMPARE(f.Wizard.Recovery.Save.FoldersSelected, 100'000u);
  QCOMPARE(folders->currentIndex().data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  page.ShowFolder(f.Wizard.Recovery.Tree.Root());
  QCOMPARE(folders->rootIndex(), QModelIndex());
}

void CResultsModelTest::EnterInTheListStaysAndEscapeAsks() {
  SFixture f;
  ScanSampleImage(f.Wizard, ORNAVEL_SOURCE_DIR "/samples/sample.img");
  CResultsPage page(f.Wizard, false);
  page.show();
  QTRY_VERIFY_WITH_TIMEOUT(page.Totals().Files >= 8, 60000);  // the scan page has come and gone
  QVERIFY(!page.Partial());
  QTreeView* list = page.ItemList();
  const QModelIndex jpg = FindRow(list, "JPG", Qt::MatchStartsWith);
  QVERIFY(jpg.isValid());
  list->setFocus();
  list->setCurrentIndex(jpg);
  QTest::keyClick(list, Qt::Key_Return);  // opens the folder: no page is left
  QVERIFY(page.isVisible());
  QVERIFY(f.Prompter.Shown.empty());
  QCOMPARE(page.ShownFolder()->Name.substr(0, 3), std::string("JPG"));
  for (QPushButton* button : page.findChildren<QPushButton*>())
    QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));

  // Escape and the close box ask about the found items; Cancel stays.
  f.Prompter.Answers = {EAnswer::Cancel};
  QTest::keyClick(list, Qt::Key_Escape);
  QCOMPARE(f.Prompter.Shown.size(), size_t(1));
  QCOMPARE(f.Prompter.Shown.back().Text, std::string("Do you want to save recovery session?"));
  QVERIFY(page.isVisible());
  QVERIFY(f.Wizard.Recovery.Tree.Root());
  f.Prompter.Answers = {EAnswer::Cancel};
  QVERIFY(!page.close());
  QCOMPARE(f.Prompter.Shown.size(), size_t(2));
  QVERIFY(page.isVisible());
  f.Prompter.Answers = {EAnswer::No};
  QTest::keyClick(list, Qt::Key_Escape);
  QVERIFY(!page.isVisible());
  QVERIFY(f.Wizard.Flags.ExitWizard);
}

void CResultsModelTest::StoppedScanSaysPartial() {
  SFixture f;
  // A sparse image large enough that the scan is still running when Stop comes.
  const QString image = f.Dir.filePath("large.img");
  {
    std::ofstream out(image.toStdString(), std::ios::binary);
    out.seekp((int64_t(8) << 30) - 1);
    out.put('\0');
  }
  ScanSampleImage(f.Wizard, image.toStdString());
  CResultsPage page(f.Wizard, false);
  CStepRunner steps;
  steps.Add(
      "the scan page, running",
      [] {
        auto* scan = qobject_cast<CScanPage*>(FindVisible("scanPage"));
        return scan && scan->Run().CurrentUnits() > 0;
      },
      [&] {
        f.Prompter.Answers = {EAnswer::Yes};
        qobject_cast<CScanPage*>(FindVisible("scanPage"))->Stop();
      });
  steps.Start();
  page.show();
  QTRY_VERIFY_WITH_TIMEOUT(steps.Done() && !FindVisible("scanPage"), 60000);
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QTRY_VERIFY(page.Partial());
  QVERIFY(page.findChild<QWidget*>("partialNote")->isVisible());
}

// An image of nothing but zeros: the page names the source and what was searched there.
void CResultsModelTest::ASourceHoldingNothingSaysSo() {
  SFixture f;
  const QString image = f.Dir.filePath("zeros.img");
  {
    std::ofstream out(image.toStdString(), std::ios::binary);
    out.seekp((int64_t(4) << 20) - 1);
    out.put('\0');
  }
  ScanSampleImage(f.Wizard, image.toStdString());
  f.Wizard.ChosenTypes = {"JPG, JPEG"};
  CResultsPage page(f.Wizard, false);
  page.show();
  auto* note = page.findChild<QLabel*>("nothingFound");
  QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 60000);
  QCOMPARE(note->text(), "Nothing was found on " + image +
                             ": every sector was compared with the signatures of JPG, JPEG.");
  QCOMPARE(page.Totals().Files, 0u);
}

// The completeness column of a deleted file whose clusters a live file took names that file (an
// item without the mark shows its completeness as before), and a folder's check leaves it out.
void CResultsModelTest::AnOverwrittenFileNamesTheFileThatTookIt() {
  CFoundTree tree;
  CNode* file = MakeChain(tree, 1);
  file->Flags = kNodeOverwritten;
  auto* other = new CNode;
  other->SetName("kept.jpg");
  file->Parent->InsertChild(other);
  CFoundTreeModel model;
  model.SetOverwriterNames([](const CNode&) { return std::string("DCIM/100CANON/IMG_0042.JPG"); });
  model.Reset(tree.Root(), false);
  QCOMPARE(model.IndexOf(file, CFoundTreeModel::kCompleteness).data().toString(),
           QString("overwritten by DCIM/100CANON/IMG_0042.JPG"));
  QCOMPARE(model.IndexOf(other, CFoundTreeModel::kCompleteness).data().toString(), QString());
  // A check of its folder passes over it: the folder shows checked in part, as the tree's own
  // rules have it; a check of the file itself takes it.
  CNode* folder = file->Parent;
  model.SetNodeChecked(tree.Root(), true);
  QCOMPARE(file->Checked, uint8_t{0});
  QCOMPARE(other->Checked, uint8_t{1});
  QCOMPARE(model.StateOf(folder), ECheckState::Partly);
  QCOMPARE(model.StateOf(folder), CheckStateOf(folder));
  model.SetNodeChecked(file, true);
  QCOMPARE(model.StateOf(folder), ECheckState::Checked);
  QCOMPARE(model.StateOf(tree.Root()), CheckStateOf(tree.Root()));
}

QTEST_MAIN(CResultsModelTest)
#include "ResultsModelTest.moc"
