// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FileTypePage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/RecoverySource.h"
#include "gui/PageButtons.h"
#include "gui/ResultsPage.h"
#include "pages/TypeInfo.h"
#include "pages/VolumeTypes.h"
#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"
#include "tree/RecoveryMode.h"

namespace ornavel {

// Builds the check-box tree of file types and turns the ticked ones into what the scan needs for
// the recovery's mode. Next calls PrepareScan, which reads CheckedTypes and then either puts the
// choice on the open file-system readers or builds carving scanners and opens the source; the
// results page runs only if that succeeds. The outcome is kept in the shared Wizard and its
// Recovery, so returning from the results page takes the choice off the readers and ticks the tree
// afresh, while Back also drops the source, readers and scanners. BuildTree comes last in the
// constructor because it fills widgets and sets a button made before it.
CFileTypePage::CFileTypePage(CWizard& wizard, QWidget* parent)
    : CSkinPage(parent),
      Wizard(wizard),
      Types(new QTreeWidget(this)),
      Description(new QTextBrowser(this)),
      Next_(new CSkinButton("IDP_PNG_NEXT", tr("&Next"), this)),
      FreeSpaceOnly(new QCheckBox(tr("Search only the free space of the drive's volumes "
                                     "(live files are not found again)"),
                                  this)) {
  setObjectName("fileTypePage");
  setWindowTitle(tr("Select File Types"));
  QLabel* title = MakeTitle(tr("Select the kinds of files to look for"));
  Types->setObjectName("typeTree");
  Types->setAccessibleName(tr("File types"));
  Types->setHeaderHidden(true);
  Types->setUniformRowHeights(true);
  Types->setStyleSheet("QTreeWidget::item { padding: 1px 0; }");
  connect(Types, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { Describe(item); });
  // The root is auto-tristate, so its state sums up everything below it: it is Unchecked only when
  // nothing is ticked, and a partly ticked tree still leaves Next enabled.
  connect(Types, &QTreeWidget::itemChanged, this, [this] {
    Next_->setEnabled(Types->topLevelItemCount() > 0 &&
                      Types->topLevelItem(0)->checkState(0) != Qt::Unchecked);
  });
  Description->setObjectName("typeDescription");
  Description->setAccessibleName(tr("Description"));

  auto* split = new QSplitter(this);
  split->addWidget(Types);
  split->addWidget(Description);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);

  auto* back = new CSkinButton("IDP_PNG_BACK", tr("&Back"), this);
  back->setObjectName("backButton");
  connect(back, &QPushButton::clicked, this, &CFileTypePage::Back);
  QPushButton* home = MakeHomeButton(this, Wizard.Flags);
  QPushButton* help = MakeHelpButton(this, Wizard, "file_type_selection");
  Next_->setObjectName("nextButton");
  connect(Next_, &QPushButton::clicked, this, &CFileTypePage::Next);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addWidget(home);
  buttons->addStretch();
  buttons->addWidget(back);
  buttons->addWidget(Next_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 18, 24, 16);
  layout->addWidget(title);
  layout->addSpacing(22);  // below the header band
  layout->addWidget(split, 1);
  FreeSpaceOnly->setObjectName("freeSpaceOnly");
  // Hidden when a file system is read; PrepareScan looks at the box only on the carving path.
  FreeSpaceOnly->setVisible(!ReadsFileSystem(Wizard.Recovery.Mode));
  layout->addWidget(FreeSpaceOnly);
  layout->addLayout(buttons);
  SetTabOrder({Types, Description, FreeSpaceOnly, help, home, back, Next_});
  resize(760, 520);
  BuildTree();
}

void CFileTypePage::BuildTree() {
  // Keeps the two tree handlers from running for every item cleared, added or ticked below.
  const QSignalBlocker block(Types);
  Types->clear();
  auto* root = new QTreeWidgetItem(Types, {kFileTypesRoot});
  root->setFlags(root->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  root->setCheckState(0, Qt::Checked);
  const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon file = style()->standardIcon(QStyle::SP_FileIcon);
  QTreeWidgetItem* category = nullptr;
  bool first = true;
  ECategory current = ECategory::Photo;
  for (const SFileType* type : FileTypeTable()) {
    // A new category node starts whenever the category differs from the previous type's, so the
    // table has to keep a category's types together: the order A, A, B, A would give three nodes,
    // two of them for A. The first flag opens a node for the first type even if its category
    // equals current's starting value.
    if (first || type->Category != current) {
      category = new QTreeWidgetItem(root, {CategoryName(type->Category)});
      category->setFlags(category->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
      category->setIcon(0, folder);
      category->setCheckState(0, Qt::Checked);
      current = type->Category;
      first = false;
    }
    auto* item = new QTreeWidgetItem(category, {type->DisplayName});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setIcon(0, file);
    item->setCheckState(0, Qt::Checked);
  }
  // Files of any other extension, or none: only a file system knows them, so not for carving.
  if (ReadsFileSystem(Wizard.Recovery.Mode)) {
    // Hangs directly from the root with no children, which is how CheckedTypes tells it from a
    // category. Being unticked, it makes the root start out partly checked in this mode.
    auto* other = new QTreeWidgetItem(root, {kOtherFilesName});
    other->setFlags(other->flags() | Qt::ItemIsUserCheckable);
    other->setIcon(0, file);
    other->setCheckState(0, Qt::Unchecked);
  }
  root->setExpanded(true);
  Types->setCurrentItem(root);
  // The signals are still blocked here, so the description and the Next button are brought up to
  // date by hand.
  Describe(root);
  Next_->setEnabled(true);
}

void CFileTypePage::Describe(QTreeWidgetItem* item) {
  // Qt passes null when the tree has no current item; the last description then stays.
  if (!item) return;
  const STypeDescription text = DescribeTypeItem(item->text(0).toStdString());
  // The title is plain text and is escaped; Html is already markup and goes in as it is.
  Description->setHtml("<h3>" + QString::fromStdString(text.Title).toHtmlEscaped() + "</h3>" +
                       QString::fromStdString(text.Html));
}

std::vector<std::string> CFileTypePage::CheckedTypes() const {
  std::vector<std::string> names;
  QTreeWidgetItem* root = Types->topLevelItem(0);
  for (int c = 0; root && c < root->childCount(); ++c) {
    QTreeWidgetItem* category = root->child(c);
    // BuildTree makes a category only together with its first type, so a childless node at this
    // level is itself a choice. A real category adds no name of its own, only those of its ticked
    // children.
    if (category->childCount() == 0 && category->checkState(0) == Qt::Checked)
      names.push_back(category->text(0).toStdString());  // "Other files"
    for (int t = 0; t < category->childCount(); ++t)
      if (category->child(t)->checkState(0) == Qt::Checked)
        names.push_back(category->child(t)->text(0).toStdString());
  }
  return names;
}

bool CFileTypePage::PrepareScan() {
  CRecovery& recovery = Wizard.Recovery;
  CActivityLog& log = Wizard.Log;
  const std::vector<std::string> names = CheckedTypes();
  log.Append(PageBanner("File(s) Selection Page"));
  // Set before any check, so it holds the latest ticks even when false is returned.
  Wizard.ChosenTypes = names;
  if (ReadsFileSystem(recovery.Mode)) {
    const std::vector<CLogicalDisk*> readers = recovery.Readers();
    if (readers.empty()) return false;
    // The source may have several volumes open, and each reader gets the same choice.
    for (CLogicalDisk* reader : readers)
      ChooseVolumeTypes(*reader, names, log);
    log.Append("\n file(s) is/are selected.\n");
    Wizard.TypeExtensions = TypeExtensionsFor(names);
    return true;
  }
  recovery.FreeSpaceOnly = FreeSpaceOnly->isChecked();
  recovery.Scanners = BuildScanners(names, log);
  const auto built = static_cast<int>(recovery.Scanners.ScannerCount());
  // The test is on scanners built, not on names ticked, so it also stops a choice that yields no
  // scanner.
  if (built == 0) {
    Wizard.Prompter.Show(tr("Please select file types.").toStdString(), tr("error").toStdString(),
                         EIcon::Error, EButtons::Ok);
    return false;
  }
  log.Append("\n file(s) is/are selected.\n");
  log.Append(FormatText("%d file(s)  signature(s) is/are added.\n\n", built));
  // The source is opened afresh, so a drive pulled and put back since the drive page still works.
  recovery.Source = std::make_unique<CPhysicalDisk>();
  if (!OpenRecoverySource(recovery, *recovery.Source)) {
    // Leaves no unopened source or stale scanners in the recovery; pressing Next again builds both
    // anew.
    recovery.Source.reset();
    recovery.Scanners.Clear();
    Wizard.Prompter.Show(
        tr("Unable to open %1.").arg(QString::fromStdString(recovery.SourceName)).toStdString(),
        tr("Error").toStdString(), EIcon::Error, EButtons::Ok);
    return false;
  }
  return true;
}

void CFileTypePage::Next() {
  if (!PrepareScan()) return;
  HideBehindNextPage();
  {
    // The inner block destroys the results page before the readers and the tree are changed below.
    CResultsPage results(Wizard, false, this);
    results.RunModal();
  }
  if (!Wizard.Flags.PageShowsAgain()) {
    done(0);
    return;
  }
  // Takes the last choice off the readers, to match the tree that BuildTree ticks afresh.
  for (CLogicalDisk* reader : Wizard.Recovery.Readers())
    reader->ClearExtensions();
  BuildTree();
  show();
}

void CFileTypePage::Back() {
  CRecovery& recovery = Wizard.Recovery;
  // Must come before ResetReaders, while the readers are still there to be cleared.
  for (CLogicalDisk* reader : recovery.Readers())
    reader->ClearExtensions();
  Wizard.TypeExtensions.clear();
  recovery.Source.reset();
  recovery.ResetReaders();
  recovery.Scanners.Clear();
  // Set before done, so the flag is in place when the page's modal run returns.
  Wizard.Flags.Back();
  done(0);
}

void CFileTypePage::reject() {
  // Escape and the window's close button end up here; telling the flags first keeps that from
  // being taken for Back.
  Wizard.Flags.Close();
  QDialog::reject();
}

}  // namespace ornavel
