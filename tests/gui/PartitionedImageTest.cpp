// SPDX-License-Identifier: GPL-3.0-or-later
// Open Disk Image in Recover Deleted on a whole-disk image: the drive page offers the image's
// partitions that hold a file system of ours and reads the one chosen, offscreen.

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <string>

#include "gui/DrivePage.h"
#include "gui/Wizard.h"
#include "tests/gui/GuiTestSupport.h"

using namespace ornavel;
using namespace ornavel::test;

class CPartitionedImageTest : public QObject {
  Q_OBJECT
 private slots:
  void OffersThePartitionsAndReadsTheOneChosen();
};

void CPartitionedImageTest::OffersThePartitionsAndReadsTheOneChosen() {
  QTemporaryDir dir;
  const std::string disk = dir.filePath("disk.img").toStdString();
  const std::string photo = ORNAVEL_SOURCE_DIR "/tests/fixtures/jpeg/baseline.jpg";
  // Two FAT16 partitions, made in place; a photo copied to the second and deleted.
  const std::string make =
      "truncate -s 80M '" + disk +
      "' && printf 'label: dos\\nstart=2048, size=69632, type=6\\nstart=71680, size=81920, "
      "type=6\\n' | sfdisk -q '" +
      disk + "' && mkfs.fat -F 16 -n ONE --offset 2048 '" + disk +
      "' 34816 >/dev/null 2>&1 && mkfs.fat -F 16 -n TWO --offset 71680 '" + disk +
      "' 40960 >/dev/null 2>&1 && mcopy -i '" + disk + "@@36700160' '" + photo +
      "' ::/photo.jpg && mdel -i '" + disk + "@@36700160' ::/photo.jpg";
  QVERIFY2(std::system(make.c_str()) == 0, "sfdisk, mkfs.fat and mtools are needed");

  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CScriptedPrompter prompter;
  CWizard wizard(log, prompter);
  CDrivePage page(wizard, ERecoveryMode::Deleted);
  QStringList offered;
  bool typesShown = false;
  CStepRunner steps;
  steps.Add(
      "the partition choice",
      [] {
        auto* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == "partitionDialog";
      },
      [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        offered = dialog->comboBoxItems();
        QVERIFY(offered.size() == 2);
        dialog->setTextValue(offered[1]);
        dialog->accept();
      });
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
        QCOMPARE(recovery.Partition->Number, 2u);
        QCOMPARE(recovery.Partition->FirstByte, uint64_t{71680} * 512);
        QVERIFY(recovery.Reader);
        QCOMPARE(recovery.Reader->TotalSectors * recovery.Reader->BytesPerSector,
                 uint64_t{81920} * 512);
        typesShown = true;
        QApplication::activeModalWidget()->close();
      });
  steps.Start();
  page.OpenDiskImage(QString::fromStdString(disk));
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QVERIFY(steps.Done());
  QVERIFY(typesShown);
  QVERIFY2(offered[0].startsWith("partition 1 (FAT16, 'ONE'"), qPrintable(offered[0]));
  QVERIFY2(offered[1].startsWith("partition 2 (FAT16, 'TWO'"), qPrintable(offered[1]));
  QVERIFY(ReadFile(dir.filePath("ornavel-log.txt")).find("Reading partition 2 (FAT16, 'TWO'") !=
          std::string::npos);
}

QTEST_MAIN(CPartitionedImageTest)
#include "PartitionedImageTest.moc"
