// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ResultsPage.h"

#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "app/PartitionScan.h"
#include "fs/VolumeScan.h"
#include "gui/FindDialog.h"
#include "gui/PageButtons.h"
#include "gui/PreviewWindow.h"
#include "gui/SavePage.h"
#include "gui/ScanPage.h"
#include "pages/ResultsChecks.h"
#include "pages/ResultsPage.h"
#include "pages/TypeInfo.h"
#include "platform/ByteSize.h"
#include "scan/FileTypeTable.h"
#include "tree/Regroup.h"

namespace ornavel {
namespace {

constexpr int kNodeRole = Qt::UserRole + 1;

CNode* NodeOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<CNode*>(item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

Qt::CheckState QtState(ECheckState state) {
  return state == ECheckState::Checked  ? Qt::Checked
         : state == ECheckState::Partly ? Qt::PartiallyChecked
                                        : Qt::Unchecked;
}

QString DateText(uint16_t date) {
  if (date == 0) return {};
  return QString::asprintf("%02d-%02d-%d", (date >> 5) & 15, date & 31, 1980 + (date >> 9));
}

// A list row: sorts by number, date or (carved names) numbered name as its column needs.
class CItemRow : public QTreeWidgetItem {
 public:
  CItemRow(QTreeWidget* list, CNode* node, bool numberedNames)
      : QTreeWidgetItem(list), Node(node), NumberedNames(numberedNames) {}
  bool operator<(const QTreeWidgetItem& other) const override {
    const CNode* a = Node;
    const CNode* b = static_cast<const CItemRow&>(other).Node;
    switch (treeWidget()->sortColumn()) {
      case 0:
        if (NumberedNames) return CompareNumberedNames(a->Name, b->Name) < 0;
        return QString::fromStdString(a->Name).compare(QString::fromStdString(b->Name),
                                                       Qt::CaseInsensitive) < 0;
      case 1:
        return (a->IsFolder() ? 0 : a->Size) < (b->IsFolder() ? 0 : b->Size);
      case 2:
        return a->AccessedDate < b->AccessedDate;
      case 3:
        return a->CreatedDate < b->CreatedDate;
      default:
        return std::strcmp(ItemEndText(a->End), ItemEndText(b->End)) < 0;
    }
  }
  CNode* Node;
  bool NumberedNames;
};

QString SizeText(uint64_t bytes) {
  return QString::fromStdString(FormatByteSize(bytes));
}

}  // namespace

CResultsPage::CResultsPage(CWizard& wizard, bool fromSession, QWidget* parent)
    : CSkinPage(parent),
      Wizard(wizard),
      FromSession(fromSession),
      Folders(new QTreeWidget(this)),
      Items(new QTreeWidget(this)),
      TotalsLabel(new QLabel(this)),
      SelectedLabel(new QLabel(this)) {
  setObjectName("resultsPage");
  setWindowTitle("Recover Data");
  QLabel* title = MakeTitle("Check the files and folders to recover");

  Folders->setObjectName("folderTree");
  Folders->setAccessibleName("Folders");
  Folders->setHeaderHidden(true);
  connect(Folders, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    if (CNode* node = NodeOf(item); node && node != Shown) ShowFolder(node);
  });
  connect(Folders, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
    if (CNode* node = NodeOf(item)) Toggle(node);
  });
  auto* tabs = new QTabWidget(this);
  tabs->addTab(Folders, "Folder View");

  Items->setObjectName("itemList");
  Items->setAccessibleName("Items");
  Items->setRootIsDecorated(false);
  // Completeness: how a carved item's end was found; blank where no scan measured it.
  Items->setHeaderLabels({"Name", "Size", "Date Accessed", "Date Created", "Completeness"});
  Items->setColumnWidth(0, 220);
  Items->setColumnWidth(1, 122);
  Items->setColumnWidth(2, 110);
  Items->setColumnWidth(4, 90);
  Items->header()->moveSection(4, 2);  // beside the size, in sight without scrolling
  Items->setSortingEnabled(true);
  Items->sortByColumn(0, Qt::AscendingOrder);
  Items->setContextMenuPolicy(Qt::CustomContextMenu);
  Items->setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(Items, &QTreeWidget::customContextMenuRequested, this, &CResultsPage::ListContextMenu);
  connect(Items, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (column == 0)
      if (CNode* node = NodeOf(item)) Toggle(node);
  });
  connect(Items, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    CNode* node = NodeOf(item);
    if (!node) return;
    if (node->IsFolder())
      ShowFolder(node);
    else
      Preview(node);
  });

  auto* split = new QSplitter(this);
  split->addWidget(tabs);
  split->addWidget(Items);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);

  TotalsLabel->setObjectName("totals");
  SelectedLabel->setObjectName("selection");
  for (QLabel* label : {TotalsLabel, SelectedLabel})
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);

  BackButton = new CSkinButton("IDP_PNG_BACK", "&Back", this);
  BackButton->setObjectName("backButton");
  connect(BackButton, &QPushButton::clicked, this, [this] { Leave(ELeave::Back); });
  auto* home = new CSkinButton("IDP_PNG_HOME", "H&ome", this);
  home->setObjectName("homeButton");
  connect(home, &QPushButton::clicked, this, [this] { Leave(ELeave::Home); });
  NextButton = new CSkinButton("IDP_PNG_NEXT", "&Next", this);
  NextButton->setObjectName("nextButton");
  NextButton->setEnabled(false);
  NextButton->setToolTip("Save the checked files and folders into a folder you choose");
  connect(NextButton, &QPushButton::clicked, this, &CResultsPage::Next);
  FindButton = new CSkinButton("IDP_PNG_FIND", "&Find", this);
  FindButton->setObjectName("findButton");
  connect(FindButton, &QPushButton::clicked, this, [this] {
    CFindDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted) Find(dialog.Query());
  });
  FindNextButton = new QPushButton("Find Ne&xt", this);
  FindNextButton->setObjectName("findNextButton");
  FindNextButton->setEnabled(false);
  connect(FindNextButton, &QPushButton::clicked, this, &CResultsPage::FindNext);
  auto* f3 = new QShortcut(QKeySequence::FindNext, this);
  connect(f3, &QShortcut::activated, this, [this] {
    if (FindNextButton->isEnabled()) FindNext();
  });
  QPushButton* help = MakeHelpButton(this, Wizard, "recovered_data_tree");
  auto* tools = new CSkinButton("IDP_PNG_TOOLS", "&Tools", this);
  tools->setObjectName("toolsButton");
  auto* toolsMenu = new QMenu(tools);
  toolsMenu->addAction("&Save Recovery Session", this, [this] {
    if (Totals_.Bytes == 0 || FromSession || SessionSaved) return;
    const QString path = AskSessionPath();
    if (path.isEmpty() || !SaveSession(path)) return;
    Wizard.Prompter.Show("Recovery session is saved.", "Confirmation", EIcon::Information,
                         EButtons::Ok);
  });
  connect(tools, &QPushButton::clicked, this,
          [tools, toolsMenu] { toolsMenu->popup(tools->mapToGlobal(QPoint(0, tools->height()))); });
  MoreFiles = new QPushButton("Click Here To\nRecover More Files", this);
  MoreFiles->setObjectName("recoverMoreFiles");
  MoreFiles->setFlat(true);
  MoreFiles->setToolTip("Recover More Files?");
  MoreFiles->hide();
  connect(MoreFiles, &QPushButton::clicked, this, &CResultsPage::SwitchToAdvanced);
  ViewToggle = new QPushButton("View by &Folder", this);
  ViewToggle->setObjectName("viewToggle");
  ViewToggle->setToolTip("Group the found files by type, or show them in the volume's folders");
  ViewToggle->hide();
  connect(ViewToggle, &QPushButton::clicked, this, [this] { SetByFolder(!ByFolder); });

  auto* counts = new QHBoxLayout;
  counts->addWidget(TotalsLabel);
  counts->addSpacing(24);
  counts->addWidget(SelectedLabel);
  counts->addStretch();
  counts->addWidget(ViewToggle);
  counts->addWidget(MoreFiles);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addWidget(home);
  buttons->addWidget(tools);
  buttons->addWidget(FindButton);
  buttons->addWidget(FindNextButton);
  buttons->addStretch();
  buttons->addWidget(BackButton);
  buttons->addWidget(NextButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 18, 24, 16);
  layout->addWidget(title);
  layout->addSpacing(22);  // below the header band
  layout->addWidget(split, 1);
  layout->addLayout(counts);
  layout->addLayout(buttons);
  resize(900, 580);
  ShowTotals();
  QTimer::singleShot(0, this, [this] {
    if (!Displayed) FirstDisplay();
  });
}

CResultsPage::~CResultsPage() = default;

void CResultsPage::FirstDisplay() {
  Displayed = true;
  CRecovery& recovery = Wizard.Recovery;
  Totals_ = {};
  recovery.Save.SetSelection({});
  const bool volumeScan = ReadsFileSystem(recovery.Mode) && !FromSession;
  if (FromSession) {
    BackButton->setEnabled(false);
  } else {
    std::unique_ptr<IVolumeScan> reader;
    if (volumeScan && !recovery.Partitions.empty())
      reader = std::make_unique<CPartitionsScan>(recovery.Partitions);
    else if (volumeScan && recovery.Reader)
      reader = std::make_unique<CReaderScan>(*recovery.Reader);
    CScanPage scan(Wizard, reader.get(), Wizard.Prompter, this);
    scan.RunModal();
    if (volumeScan && recovery.Tree.Root()) {
      // The volume's own folders stay at hand for the by-folder view; the page shows by type.
      VolumeTree = std::make_unique<CFoundTree>(CopyTree(recovery.Tree.Root()));
      recovery.View = ETreeView::ByType;
      recovery.ArrangeScannedTree(Wizard.TypeExtensions);
    }
  }
  CNode* root = recovery.Tree.Root();
  const bool found = root && root->FirstChild;
  MoreFiles->setVisible(found && volumeScan);
  ViewToggle->setVisible(found && VolumeTree);
  FindButton->setEnabled(found);
  FindNextButton->setEnabled(false);
  if (root) SetChecked(root, false);
  FillTree();
  if (Totals_.Files > 0) LogResults(Wizard.Log, Totals_);
  if (!found && ReadsFileSystem(recovery.Mode) && !FromSession && Totals_.Bytes == 0) NoResults();
}

void CResultsPage::FillTree() {
  const QSignalBlocker blockTree(Folders);
  Folders->clear();
  FolderItems.clear();
  Items->clear();
  Shown = nullptr;
  Totals_ = {};
  CNode* root = Wizard.Recovery.Tree.Root();
  if (!root) {
    ShowTotals();
    return;
  }
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  auto* rootItem = new QTreeWidgetItem(Folders, {"Root"});
  rootItem->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(root)));
  rootItem->setIcon(0, folderIcon);
  rootItem->setFlags(rootItem->flags() | Qt::ItemIsUserCheckable);
  FolderItems.insert(root, rootItem);
  ForEachBelow(root, [&](CNode* node) {
    if (!node->IsFolder()) {
      ++Totals_.Files;
      Totals_.Bytes += node->Size;
      return;
    }
    ++Totals_.Folders;
    auto* item = new QTreeWidgetItem(FolderItems.value(node->Parent, rootItem),
                                     {QString::fromStdString(node->Name)});
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    item->setIcon(0, folderIcon);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    FolderItems.insert(node, item);
  });
  for (QTreeWidgetItem* item : FolderItems)
    item->sortChildren(0, Qt::AscendingOrder);
  RefreshChecks();
  rootItem->setExpanded(true);
  Folders->setCurrentItem(rootItem);
  ShowTotals();
  ShowFolder(root);
}

void CResultsPage::ShowFolder(CNode* folder) {
  const QSignalBlocker block(Items);
  Items->setSortingEnabled(false);
  Items->clear();
  Shown = folder;
  const bool numbered = !ReadsFileSystem(Wizard.Recovery.Mode);
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  for (CNode* node = folder->FirstChild; node; node = node->Next) {
    auto* row = new CItemRow(Items, node, numbered);
    row->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    row->setText(0, QString::fromStdString(node->Name));
    row->setIcon(0, node->IsFolder() ? folderIcon : fileIcon);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, node->Checked ? Qt::Checked : Qt::Unchecked);
    row->setText(1, node->IsFolder() ? "0" : QString::number(node->Size));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(2, DateText(node->AccessedDate));
    row->setText(3, DateText(node->CreatedDate));
    if (!node->IsFolder()) row->setText(4, ItemEndText(node->End));
    if (!node->IsFolder()) row->setToolTip(0, "Double click file to preview");
  }
  Items->setSortingEnabled(true);
  if (QTreeWidgetItem* item = FolderItems.value(folder)) {
    const QSignalBlocker blockTree(Folders);
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
      up->setExpanded(true);
    Folders->setCurrentItem(item);
  }
}

void CResultsPage::Toggle(CNode* node) {
  ToggleItem(node);
  RefreshChecks();
  UpdateSelection();
}

void CResultsPage::RefreshChecks() {
  {
    const QSignalBlocker block(Folders);
    for (auto it = FolderItems.begin(); it != FolderItems.end(); ++it)
      it.value()->setCheckState(0, QtState(CheckStateOf(it.key())));
  }
  const QSignalBlocker block(Items);
  for (int i = 0; i < Items->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = Items->topLevelItem(i);
    row->setCheckState(0, NodeOf(row)->Checked ? Qt::Checked : Qt::Unchecked);
  }
}

STreeTotals CResultsPage::Selected() const {
  return RecountSelection(Wizard.Recovery.Tree.Root());
}

void CResultsPage::UpdateSelection() {
  Wizard.Recovery.RecountSelection();
  ShowTotals();
  NextButton->setEnabled(Wizard.Recovery.Save.BytesSelected != 0);
}

void CResultsPage::ShowTotals() {
  const SSaveState& save = Wizard.Recovery.Save;
  TotalsLabel->setText(QString("Total Folder(s)  : [%1]\nTotal File(s)       : [%2]\n"
                               "Total Size          : [%3]")
                           .arg(Totals_.Folders)
                           .arg(Totals_.Files)
                           .arg(SizeText(Totals_.Bytes)));
  SelectedLabel->setText(
      QString("Selected Folder(s) : [%1]\nSelected File(s)      : [%2]\n"
              "Selected Size         : [%3]")
          .arg(save.FoldersSelected)
          .arg(save.FilesSelected)
          .arg(save.BytesSelected ? SizeText(save.BytesSelected) : QString("0.000 KB")));
}

bool CResultsPage::Find(const SFindQuery& query) {
  Search.Start(query);
  if (ShowNextHit()) return true;
  Wizard.Prompter.Show("No items match your search", "Information", EIcon::Information,
                       EButtons::Ok);
  return false;
}

bool CResultsPage::FindNext() {
  if (ShowNextHit()) return true;
  Wizard.Prompter.Show("Finding of files completed.", "Ornavel", EIcon::Information, EButtons::Ok);
  return false;
}

bool CResultsPage::ShowNextHit() {
  CNode* hit = Search.Next(Wizard.Recovery.Tree.Root());
  FindNextButton->setEnabled(hit != nullptr);
  if (!hit) return false;
  ShowFolder(hit->Parent);
  for (int i = 0; i < Items->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = Items->topLevelItem(i);
    if (NodeOf(row) != hit) continue;
    Items->setCurrentItem(row);
    Items->scrollToItem(row);
    break;
  }
  Items->setFocus();
  return true;
}

void CResultsPage::SetByFolder(bool byFolder) {
  if (!VolumeTree || byFolder == ByFolder) return;
  ByFolder = byFolder;
  CRecovery& recovery = Wizard.Recovery;
  // The save writes what the page shows: by folder, each file under its old path.
  recovery.View = byFolder ? ETreeView::ByFolder : ETreeView::ByType;
  // Arranged as the scan's tree was: a disk's partitions each in their own folder.
  recovery.Tree.Reset(CopyTree(VolumeTree->Root()));
  recovery.ArrangeScannedTree(Wizard.TypeExtensions);
  SetChecked(recovery.Tree.Root(), false);
  ViewToggle->setText(byFolder ? "View by &Type" : "View by &Folder");
  Search = {};
  FindNextButton->setEnabled(false);
  FillTree();
  UpdateSelection();
}

void CResultsPage::SwitchToAdvanced() {
  CRecovery& recovery = Wizard.Recovery;
  recovery.Tree.Reset();
  VolumeTree.reset();
  recovery.ResetReaders();
  recovery.Mode = ERecoveryMode::Advanced;
  QDialog splash(this, Qt::SplashScreen);
  splash.setObjectName("switchingSplash");
  auto* label = new QLabel("Switching to \nRecover Advanced", &splash);
  label->setFont(PageFont(12, true));
  label->setMargin(24);
  (new QVBoxLayout(&splash))->addWidget(label);
  QTimer::singleShot(2000, &splash, &QDialog::accept);
  splash.exec();
  Totals_ = {};
  recovery.Save.SetSelection({});
  ShowTotals();
  Items->clear();
  Folders->clear();
  FolderItems.clear();
  recovery.Scanners = BuildScannersFromStoredSelection(Wizard.ChosenTypes, Wizard.Log);
  FirstDisplay();
}

void CResultsPage::NoResults() {
  QMessageBox box(QMessageBox::Information, "Information",
                  FromSession ? "To save data, Check the files/folders that you want to recover "
                                "and click Next."
                              : "No files found!",
                  QMessageBox::NoButton, this);
  box.setObjectName("noResultsBox");
  box.setInformativeText(
      "Click \"Proceed\" to recover your files using \"Recover "
      "Advanced\"option.");
  QPushButton* proceed = box.addButton("&Proceed", QMessageBox::AcceptRole);
  box.addButton("&Cancel", QMessageBox::RejectRole);
  box.exec();
  if (box.clickedButton() == proceed) SwitchToAdvanced();
}

QString CResultsPage::AskSessionPath() {
  const QDateTime now = QDateTime::currentDateTime();
  const QString name =
      QString::asprintf("Save Recovery Session, %02d-%02d-%02d, %02d.%02d.%02d.srs",
                        now.date().day(), now.date().month(), now.date().year(), now.time().hour(),
                        now.time().minute(), now.time().second());
  QString path = QFileDialog::getSaveFileName(this, "Save Recovery Session", name,
                                              "Save Recovery Session (*.srs)");
  if (!path.isEmpty() && !path.endsWith(".srs")) path += ".srs";
  return path;
}

bool CResultsPage::SaveSession(const QString& path) {
  CRecovery& recovery = Wizard.Recovery;
  if (!SaveRecoverySession(recovery, recovery.SourceName, path.toStdString(), Wizard.Prompter))
    return false;
  SessionSaved = true;
  return true;
}

bool CResultsPage::OfferSessionSave(const char* caption) {
  const CRecovery& recovery = Wizard.Recovery;
  const bool imageScan =
      !ReadsFileSystem(recovery.Mode) && recovery.SourceKind == ESourceKind::ImageFile;
  if (Totals_.Bytes == 0 || FromSession || SessionSaved || imageScan) return true;
  switch (Wizard.Prompter.Show("Do you want to save recovery session?", caption, EIcon::Question,
                               EButtons::YesNoCancel)) {
    case EAnswer::Yes: {
      const QString path = AskSessionPath();
      if (path.isEmpty() || !SaveSession(path)) return false;
      Wizard.Prompter.Show("Recovery session is saved.", "Information", EIcon::Information,
                           EButtons::Ok);
      return true;
    }
    case EAnswer::No:
      return true;
    default:
      return false;
  }
}

void CResultsPage::Leave(ELeave how) {
  if (!OfferSessionSave(how == ELeave::Close ? "Confirmation" : "Information")) return;
  Wizard.Recovery.Tree.Reset();
  Wizard.Recovery.Save.SetSelection({});
  switch (how) {
    case ELeave::Back:
      Wizard.Flags.Back();
      break;
    case ELeave::Home:
      Wizard.Flags.Home();
      break;
    case ELeave::Close:
      Wizard.Flags.Close();
      break;
  }
  done(0);
}

void CResultsPage::reject() {
  Leave(ELeave::Close);
}

void CResultsPage::ListContextMenu(const QPoint& at) {
  QTreeWidgetItem* row = Items->itemAt(at);
  CNode* node = NodeOf(row);
  if (!node || node->IsFolder()) return;
  QMenu menu(this);
  menu.addAction("&Preview", this, [this, node] { Preview(node); });
  menu.addAction(node->Checked ? "&Deselect Item" : "Select &Item", this,
                 [this, node] { Toggle(node); });
  menu.exec(Items->viewport()->mapToGlobal(at));
}

void CResultsPage::Preview(CNode* node) {
  if (node->Size > kPreviewSizeLimit) {
    Wizard.Prompter.Show("File size is too large to preview.", "Information", EIcon::Information,
                         EButtons::Ok);
    return;
  }
  if (PreviewKindFor(node->Name) == EPreviewKind::None) {
    Wizard.Prompter.Show("Preview is not avialable for this file type", "Information",
                         EIcon::Information, EButtons::Ok);
    return;
  }
  CPreviewWindow::Open(Wizard, *node, this);
}

void CResultsPage::Next() {
  if (Wizard.Recovery.Save.BytesSelected == 0) return;
  HideBehindNextPage();
  RunSavePage(Wizard, this);
  if (Wizard.Flags.BackToResults) {
    Wizard.Flags.BackToResults = false;
    Wizard.Flags.Back();
    show();
  } else if (!Wizard.Flags.PageShowsAgain()) {
    done(0);
  } else {
    show();
  }
}

}  // namespace ornavel
