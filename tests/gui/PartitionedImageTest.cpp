// SPDX-License-Identifier: GPL-3.0-or-later
// A whole disk in Recover Deleted and Formatted: Open Disk Image on a whole-disk image, and the
// drive page on a whole-disk device, offer all the partitions that hold a file system of ours, or
// each of them, and read what is chosen; offscreen.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gui/DrivePage.h"
#include "gui/Wizard.h"
#include "pages/PartitionChoice.h"
#include "tests/gui/GuiTestSupport.h"

using namespace ornavel;
using namespace ornavel::test;

// Makes a disk image with two FAT16 partitions, gives it to the drive page as an image file or as
// a loop device, and follows the wizard through its modal dialogs. The call into the page returns
// only when those dialogs are closed, so the steps are queued and started on a CStepRunner
// beforehand: each has a condition that recognises the awaited dialog and an action that inspects
// the recovery and answers or closes it. What the actions collect is checked after the call, along
// with the runner's Failure and Done. Choosing all partitions fills the recovery's Partitions,
// choosing one fills its Partition and Reader.
class CPartitionedImageTest : public QObject {
  Q_OBJECT
 private slots:
  void OffersThePartitionsAndReadsTheOneChosen();
  void AllPartitionsGetAReaderEach();
  void TheDrivePageOffersAWholeDisksPartitions();
};

namespace {

// Two FAT16 partitions, made in place; a photo copied to the second and deleted.
bool MakeDisk(const std::string& disk) {
  const std::string photo = ORNAVEL_SOURCE_DIR "/tests/fixtures/jpeg/baseline.jpg";
  // The same layout is written in three units, which must change together. sfdisk and --offset
  // count 512-byte sectors, mkfs.fat takes its size in 1024-byte blocks (69632 / 2 = 34816 and
  // 81920 / 2 = 40960), and mtools wants a byte offset (71680 * 512 = 36700160). The first
  // partition ends where the second begins, 2048 + 69632 = 71680, and the second ends at 75 MB of
  // the 80. The paths stand in single quotes, so they must not contain one.
  const std::string make =
      "truncate -s 80M '" + disk +
      "' && printf 'label: dos\\nstart=2048, size=69632, type=6\\nstart=71680, size=81920, "
      "type=6\\n' | sfdisk -q '" +
      disk + "' && mkfs.fat -F 16 -n ONE --offset 2048 '" + disk +
      "' 34816 >/dev/null 2>&1 && mkfs.fat -F 16 -n TWO --offset 71680 '" + disk +
      "' 40960 >/dev/null 2>&1 && mcopy -i '" + disk + "@@36700160' '" + photo +
      "' ::/photo.jpg && mdel -i '" + disk + "@@36700160' ::/photo.jpg";
  // The commands are joined with &&, so a missing or failing tool stops the chain and gives a
  // status other than 0.
  return std::system(make.c_str()) == 0;
}

// Answers the partition dialog with the item at index, keeping what it offered.
void ChooseInDialog(CStepRunner& steps, QStringList& offered, int index) {
  // The action runs later, from inside the page's call, so offered is captured by reference and
  // must outlive the steps, while index is copied.
  steps.Add(
      "the partition choice",
      [] {
        auto* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == "partitionDialog";
      },
      [&offered, index] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        // Inside an action a failed check returns from the lambda only, not from the test.
        QVERIFY(dialog);
        offered = dialog->comboBoxItems();
        // The entry for all partitions and one for each of the two.
        QVERIFY(offered.size() == 3);
        dialog->setTextValue(offered[index]);
        dialog->accept();
      });
}

}  // namespace

// Goes all the way from the partition choice through the file-type page and a real scan to the
// results page, checking that each partition keeps its own reader and its own folder in the tree.
void CPartitionedImageTest::AllPartitionsGetAReaderEach() {
  QTemporaryDir dir;
  const std::string disk = dir.filePath("disk.img").toStdString();
  QVERIFY2(MakeDisk(disk), "sfdisk, mkfs.fat and mtools are needed");
  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CScriptedPrompter prompter;
  CWizard wizard(log, prompter);
  CDrivePage page(wizard, ERecoveryMode::Deleted);
  QStringList offered;
  bool typesShown = false;
  CStepRunner steps;
  // Index 0 is the entry for all partitions.
  ChooseInDialog(steps, offered, 0);
  steps.Add(
      "the file-type page",
      [] {
        auto* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == "fileTypePage";
      },
      [&] {
        const CRecovery& recovery = wizard.Recovery;
        // With all chosen, the fields for a single partition stay empty and the list carries the
        // readers.
        QVERIFY(!recovery.Partition);
        QVERIFY(!recovery.Reader);
        QCOMPARE(recovery.Partitions.size(), size_t{2});
        QCOMPARE(recovery.Partitions[0].Partition.FirstByte, uint64_t{2048} * 512);
        QCOMPARE(recovery.Partitions[1].Partition.FirstByte, uint64_t{71680} * 512);
        // rfind with position 0 tests for a prefix: the name goes on after the label.
        QVERIFY2(recovery.Partitions[1].Folder.rfind("Partition 2 (FAT16, 'TWO'", 0) == 0,
                 recovery.Partitions[1].Folder.c_str());
        for (const SPartitionRead& read : recovery.Partitions) {
          QVERIFY(read.Reader);
          // The size that the reader found in the volume must be the length of its partition; for
          // the first that is 69632 * 512 bytes.
          QCOMPARE(read.Reader->Volume().TotalSectors * read.Reader->Volume().BytesPerSector,
                   read.Partition.Bytes);
        }
        // Set only after the checks above, as a failed one leaves the lambda early and the flag
        // false.
        typesShown = true;
        auto* next = QApplication::activeModalWidget()->findChild<QAbstractButton*>("nextButton");
        QVERIFY(next);
        QTest::mouseClick(next, Qt::LeftButton);
      });
  // The scan reads both into one tree, a folder each; the photo deleted from the second is in
  // the second's folder.
  QStringList folders;
  uint64_t secondFiles = 0;
  steps.Add(
      "the results page",
      [] {
        auto* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == "resultsPage";
      },
      [&] {
        const CNode* root = wizard.Recovery.Tree.Root();
        QVERIFY(root);
        for (const CNode* folder = root->FirstChild; folder; folder = folder->Next)
          folders << QString::fromStdString(folder->Name);
        QCOMPARE(folders.size(), 2);
        // ForEachBelow takes a node that is not const, hence the cast; the lambda only counts the
        // files.
        ForEachBelow(const_cast<CNode*>(root->FirstChild->Next),
                     [&](const CNode* node) { secondFiles += node->IsFolder() ? 0 : 1; });
        // From a node of the tree, ReaderOf must lead back to the reader of the partition it was
        // found on.
        QCOMPARE(wizard.Recovery.ReaderOf(*root->FirstChild->Next),
                 wizard.Recovery.Partitions[1].Reader.get());
        // Closing the last dialog lets OpenDiskImage return.
        QApplication::activeModalWidget()->close();
      });
  // Must come before OpenDiskImage, which would otherwise wait on dialogs that nobody answers.
  steps.Start();
  page.OpenDiskImage(QString::fromStdString(disk));
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QVERIFY(steps.Done());
  QVERIFY(typesShown);
  QCOMPARE(offered[0], QString(kAllPartitions));
  // value gives an empty string when the list is too short, so a missing folder fails the check
  // instead of reading past the end.
  QVERIFY2(folders.value(0).startsWith("Partition 1 (FAT16, 'ONE'"), qPrintable(folders.value(0)));
  QVERIFY2(folders.value(1).startsWith("Partition 2 (FAT16, 'TWO'"), qPrintable(folders.value(1)));
  QCOMPARE(secondFiles, uint64_t{1});
  QVERIFY(ReadFile(dir.filePath("ornavel-log.txt"))
              .find("Reading partition 1 (FAT16, 'ONE', 34.0 MB) and partition 2 (FAT16, 'TWO'") !=
          std::string::npos);
}

// Chooses the second partition and looks at the recovery as soon as the file-type page appears;
// that page is then closed, so no scan runs.
void CPartitionedImageTest::OffersThePartitionsAndReadsTheOneChosen() {
  QTemporaryDir dir;
  const std::string disk = dir.filePath("disk.img").toStdString();
  QVERIFY2(MakeDisk(disk), "sfdisk, mkfs.fat and mtools are needed");

  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CScriptedPrompter prompter;
  CWizard wizard(log, prompter);
  CDrivePage page(wizard, ERecoveryMode::Deleted);
  QStringList offered;
  bool typesShown = false;
  CStepRunner steps;
  // Index 2 is the second partition, since the entry for all of them comes first.
  ChooseInDialog(steps, offered, 2);
  steps.Add(
      "the file-type page",
      [] {
        auto* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == "fileTypePage";
      },
      [&] {
        // What the scan will read.
        const CRecovery& recovery = wizard.Recovery;
        QVERIFY(recovery.Partition.has_value());
        // Partition numbers start at 1.
        QCOMPARE(recovery.Partition->Number, 2u);
        QCOMPARE(recovery.Partition->FirstByte, uint64_t{71680} * 512);
        QVERIFY(recovery.Reader);
        QCOMPARE(recovery.Reader->Volume().TotalSectors * recovery.Reader->Volume().BytesPerSector,
                 uint64_t{81920} * 512);
        // Reached only if the checks above held; the test looks at it after the dialogs are gone.
        typesShown = true;
        QApplication::activeModalWidget()->close();
      });
  steps.Start();
  page.OpenDiskImage(QString::fromStdString(disk));
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QVERIFY(steps.Done());
  QVERIFY(typesShown);
  QCOMPARE(offered[0], QString(kAllPartitions));
  QVERIFY2(offered[1].startsWith("partition 1 (FAT16, 'ONE'"), qPrintable(offered[1]));
  QVERIFY2(offered[2].startsWith("partition 2 (FAT16, 'TWO'"), qPrintable(offered[2]));
  QVERIFY(ReadFile(dir.filePath("ornavel-log.txt")).find("Reading partition 2 (FAT16, 'TWO'") !=
          std::string::npos);
}

// The disk attached as a loop device with its partitions: the drive page lists it as a whole disk
// beside its partitions, and Next on it offers its partitions as Open Disk Image does.
void CPartitionedImageTest::TheDrivePageOffersAWholeDisksPartitions() {
  QVERIFY2(geteuid() == 0, "the test attaches a loop device: run it as root");
  QTemporaryDir dir;
  const std::string disk = dir.filePath("disk.img").toStdString();
  QVERIFY2(MakeDisk(disk), "sfdisk, mkfs.fat and mtools are needed");
  std::string loop;
  // With --show, losetup prints the device it attached, and -P asks the kernel for its partitions
  // too. The output is the only way to learn the name.
  if (FILE* pipe = popen(("losetup -r -P -f --show '" + disk + "'").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
      loop += buffer;
    pclose(pipe);
  }
  // The line end has to go, because the name is put into shell commands and compared with the
  // list's rows.
  while (!loop.empty() && loop.back() == '\n')
    loop.pop_back();
  QVERIFY2(!loop.empty(), "losetup attached no loop device");
  // Detaches however the test ends from here on. Declared before the wizard and the page, it runs
  // once both are destroyed, and before the folder with the image is removed.
  const auto detach = qScopeGuard([&] { std::system(("losetup -d " + loop).c_str()); });
  // Kernels without the partition-table parsers leave the partitions to be added by hand.
  if (access((loop + "p1").c_str(), F_OK) != 0)
    QVERIFY(std::system(("partx -a " + loop).c_str()) == 0);
  // The drive list comes from udev: wait until it has probed the new devices.
  std::system("udevadm settle 2>/dev/null");

  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CScriptedPrompter prompter;
  CWizard wizard(log, prompter);
  CDrivePage page(wizard, ERecoveryMode::Formatted);
  page.Refresh();
  // An exact match finds the whole disk alone; the rows of its partitions have longer names, such
  // as the device's with p1 added.
  const auto rows = page.List()->findItems(QString::fromStdString(loop), Qt::MatchExactly);
  QVERIFY2(rows.size() == 1, ("no single row for " + loop).c_str());
  QCOMPARE(rows.front()->text(2), QString("2 partitions"));
  // Next works on the current row, so the disk has to be selected first.
  page.List()->setCurrentItem(rows.front());
  QStringList offered;
  size_t partitions = 0;
  CStepRunner steps;
  ChooseInDialog(steps, offered, 0);
  steps.Add(
      "the file-type page",
      [] {
        auto* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == "fileTypePage";
      },
      [&] {
        // Copied while the dialog is open and compared after Next has returned.
        partitions = wizard.Recovery.Partitions.size();
        QApplication::activeModalWidget()->close();
      });
  steps.Start();
  page.Next();
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QVERIFY(steps.Done());
  QCOMPARE(offered[0], QString(kAllPartitions));
  QVERIFY2(offered[2].startsWith("partition 2 (FAT16, 'TWO'"), qPrintable(offered[2]));
  QCOMPARE(partitions, size_t{2});
  // The source stays the whole disk even though its partitions are what will be read.
  QCOMPARE(wizard.Recovery.SourceName, loop);
}

QTEST_MAIN(CPartitionedImageTest)
#include "PartitionedImageTest.moc"
