// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ResultsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <vector>

#include "app/PartitionScan.h"
#include "app/RecoverySource.h"
#include "fs/VolumeScan.h"
#include "gui/FilterBar.h"
#include "gui/FindDialog.h"
#include "gui/FoundTreeModel.h"
#include "gui/PageButtons.h"
#include "gui/PreviewPane.h"
#include "gui/PreviewWindow.h"
#include "gui/ResultsFilter.h"
#include "gui/SavePage.h"
#include "gui/ScanPage.h"
#include "gui/ThumbnailGrid.h"
#include "gui/ThumbnailLoader.h"
#include "pages/ResultsPage.h"
#include "pages/TypeInfo.h"
#include "platform/ByteSize.h"
#include "scan/FileTypeTable.h"
#include "storage/StorageMedia.h"
#include "tree/Regroup.h"

namespace ornavel {
namespace {

// Shows a recovery's found items as a folder tree beside a list or picture grid, and carries the
// user from the scan to the save. FirstDisplay runs the scan or takes the session's tree, and
// FillTree hands that tree to one model, which feeds the folder proxy and the filtered item proxy.
// Check marks live in the nodes; a change comes back through ChecksChanged to UpdateSelection,
// which recounts and switches Next on or off. The model and Shown refer to nodes of
// Wizard.Recovery.Tree, so the model is emptied before that tree is replaced or dropped.
QString SizeText(uint64_t bytes) {
  return QString::fromStdString(FormatByteSize(bytes));
}

}  // namespace

// Members are built in the order the header declares them: the model before its proxies, the
// proxies and loaders before the grid and pane that take them by reference. Moving a field in the
// class can therefore hand out a pointer that is not set yet.
CResultsPage::CResultsPage(CWizard& wizard, bool fromSession, QWidget* parent)
    : CSkinPage(parent),
      Wizard(wizard),
      FromSession(fromSession),
      Model_(new CFoundTreeModel(this)),
      FolderProxy(new CFoundItemsProxy(*Model_, true, this)),
      ItemProxy(new CResultsFilter(*Model_, this)),
      Folders(new QTreeView(this)),
      Items(new QTreeView(this)),
      // Pictures in boxes of the desktop font's size: eight lines square in the grid, twenty
      // lines wide in the pane.
      GridPictures(new CThumbnailLoader(QSize(8, 8) * fontMetrics().lineSpacing(), 48 << 10, this)),
      PanePictures(
          new CThumbnailLoader(QSize(20, 16) * fontMetrics().lineSpacing(), 32 << 10, this)),
      Grid(new CThumbnailGrid(*ItemProxy, *GridPictures, this)),
      Pane(new CPreviewPane(*ItemProxy, *PanePictures, this)),
      ItemViews(new QStackedWidget(this)),
      NameFilter(new QLineEdit(this)),
      Filters(new CFilterBar(*ItemProxy, this)),
      PartialNote(new QLabel(this)),
      NothingFound(new QLabel(this)),
      TotalsLabel(new QLabel(this)),
      SelectedLabel(new QLabel(this)) {
  setObjectName("resultsPage");
  // The reader is looked up on each call and not kept, since SwitchToAdvanced resets the readers
  // while this model lives on. A node without a reader gives an empty text.
  Model_->SetOverwriterNames([this](const CNode& node) {
    CLogicalDisk* reader = Wizard.Recovery.ReaderOf(node);
    return reader ? reader->OverwrittenBy(node) : std::string();
  });
  setWindowTitle(tr("Recover Data"));
  QLabel* title = MakeTitle(tr("Check the files and folders to recover"));

  Folders->setObjectName("folderTree");
  Folders->setAccessibleName(tr("Folders"));
  Folders->setHeaderHidden(true);
  Folders->setModel(FolderProxy);
  // The tree and the list share the model's columns; from the size onward they are hidden here,
  // which leaves the names.
  for (int column = CFoundTreeModel::kSize; column < CFoundTreeModel::kColumns; ++column)
    Folders->hideColumn(column);
  // Qt then measures one row and uses its height for the rest, which keeps large trees quick to
  // lay out.
  Folders->setUniformRowHeights(true);
  // Deep folders scroll sideways rather than lose their names past the edge.
  Folders->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // A stretched last section would be fitted to the view's width, and there would be nothing to
  // scroll sideways.
  Folders->header()->setStretchLastSection(false);
  FolderProxy->sort(CFoundTreeModel::kName, Qt::AscendingOrder);
  // Clicks and arrow keys alike show the folder in the list.
  connect(Folders->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // The folder already in the list is skipped, so it is not laid out a second time.
            if (CNode* node = FolderNode(current); node && node != Shown) ShowFolder(node);
          });
  auto* tabs = new QTabWidget(this);
  tabs->setAccessibleName(tr("Folder View"));
  tabs->addTab(Folders, tr("Folder View"));

  Items->setObjectName("itemList");
  Items->setAccessibleName(tr("Items"));
  Items->setRootIsDecorated(false);
  Items->setItemsExpandable(false);
  Items->setUniformRowHeights(true);
  // Setting the model also creates the view's selection model, so the grid can share it only after
  // this line.
  Items->setModel(ItemProxy);
  // Columns as wide as their usual text in the page's font, so all five are in sight at once.
  const auto textWidth = [this](const char* text) {
    // Two average characters are added as margin: at 7 pixels each, a text 80 pixels wide gets a
    // column of 94.
    return fontMetrics().horizontalAdvance(text) + 2 * fontMetrics().averageCharWidth();
  };
  // The name column gets three small icon widths on top of its text, 48 pixels with 16 pixel
  // icons.
  Items->setColumnWidth(
      CFoundTreeModel::kName,
      textWidth("file#00000.JPG") + 3 * style()->pixelMetric(QStyle::PM_SmallIconSize));
  Items->setColumnWidth(CFoundTreeModel::kSize, textWidth("1000 bytes"));
  Items->setColumnWidth(CFoundTreeModel::kCompleteness, textWidth("Completeness"));
  Items->setColumnWidth(CFoundTreeModel::kDate, textWidth("2024-07-14"));
  Items->setColumnWidth(CFoundTreeModel::kTaken, textWidth("2024-07-14 15:32:10"));
  Items->setColumnWidth(CFoundTreeModel::kDimensions, textWidth("6000 × 4000"));
  // Turning sorting on sorts at once by whatever the header indicates, so the wanted column and
  // order are set right after it.
  Items->setSortingEnabled(true);
  Items->sortByColumn(CFoundTreeModel::kName, Qt::AscendingOrder);
  Items->setContextMenuPolicy(Qt::CustomContextMenu);
  Items->setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(Items, &QTreeView::customContextMenuRequested, this, &CResultsPage::ListContextMenu);
  // A double click, or Enter: a folder opens in the list, a file is previewed.
  connect(Items, &QTreeView::activated, this,
          [this](const QModelIndex& index) { Activate(ListNode(index)); });
  connect(Model_, &CFoundTreeModel::ChecksChanged, this, &CResultsPage::UpdateSelection);
  // The grid shares the list's current item and selection, so the pane follows either.
  Grid->setSelectionModel(Items->selectionModel());
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Grid, &QListView::customContextMenuRequested, this, &CResultsPage::ListContextMenu);
  connect(Grid, &QListView::activated, this,
          [this](const QModelIndex& index) { Activate(ListNode(index)); });
  // The first widget added is the stack's current one, so the page opens as a list and the pane
  // starts by following that.
  ItemViews->addWidget(Items);
  ItemViews->addWidget(Grid);
  Pane->Follow(Items);
  // The pictures are kept by node: a new tree (or none) forgets them.
  connect(Model_, &QAbstractItemModel::modelReset, this, [this] {
    GridPictures->SetReads({});
    PanePictures->SetReads({});
  });
  GridToggle = new QPushButton(tr("Th&umbnails"), this);
  GridToggle->setObjectName("gridToggle");
  GridToggle->setCheckable(true);
  GridToggle->setToolTip(tr("Show the found items as pictures, or as a list"));
  connect(GridToggle, &QPushButton::toggled, this, &CResultsPage::ShowThumbnails);

  NameFilter->setObjectName("nameFilter");
  NameFilter->setPlaceholderText(tr("Show only files whose name holds…"));
  NameFilter->setClearButtonEnabled(true);
  NameFilter->setAccessibleName(tr("Name filter"));
  connect(NameFilter, &QLineEdit::textChanged, this,
          [this](const QString& text) { ItemProxy->SetNameFilter(text); });
  auto* listSide = new QWidget(this);
  auto* listLayout = new QVBoxLayout(listSide);
  listLayout->setContentsMargins(0, 0, 0, 0);
  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(NameFilter, 1);
  filterRow->addWidget(GridToggle);
  listLayout->addLayout(filterRow);
  listLayout->addWidget(Filters);
  listLayout->addWidget(ItemViews, 1);

  PartialNote->setObjectName("partialNote");
  PartialNote->setText(tr("The scan was stopped: these results are partial."));
  PartialNote->hide();
  NothingFound->setObjectName("nothingFound");
  NothingFound->setWordWrap(true);
  NothingFound->hide();

  auto* split = new QSplitter(this);
  split->addWidget(tabs);
  split->addWidget(listSide);
  split->addWidget(Pane);
  // QSplitter multiplies each factor by the widget's starting size, so 2, 3 and 2 favour the list
  // but are not plain shares of the width.
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  split->setStretchFactor(2, 2);

  TotalsLabel->setObjectName("totals");
  SelectedLabel->setObjectName("selection");
  for (QLabel* label : {TotalsLabel, SelectedLabel})
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);

  BackButton = new CSkinButton("IDP_PNG_BACK", tr("&Back"), this);
  BackButton->setObjectName("backButton");
  connect(BackButton, &QPushButton::clicked, this, [this] { Leave(ELeave::Back); });
  auto* home = new CSkinButton("IDP_PNG_HOME", tr("H&ome"), this);
  home->setObjectName("homeButton");
  connect(home, &QPushButton::clicked, this, [this] { Leave(ELeave::Home); });
  NextButton = new CSkinButton("IDP_PNG_NEXT", tr("&Next"), this);
  NextButton->setObjectName("nextButton");
  NextButton->setEnabled(false);
  NextButton->setToolTip(tr("Save the checked files and folders into a folder you choose"));
  connect(NextButton, &QPushButton::clicked, this, &CResultsPage::Next);
  FindButton = new CSkinButton("IDP_PNG_FIND", tr("&Find"), this);
  FindButton->setObjectName("findButton");
  connect(FindButton, &QPushButton::clicked, this, [this] {
    CFindDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted) Find(dialog.Query());
  });
  FindNextButton = new QPushButton(tr("Find Ne&xt"), this);
  FindNextButton->setObjectName("findNextButton");
  FindNextButton->setEnabled(false);
  connect(FindNextButton, &QPushButton::clicked, this, &CResultsPage::FindNext);
  // The shortcut is not tied to the button, so it checks the button's state itself. Otherwise the
  // key would report a finished search before one was begun.
  auto* f3 = new QShortcut(QKeySequence::FindNext, this);
  connect(f3, &QShortcut::activated, this, [this] {
    if (FindNextButton->isEnabled()) FindNext();
  });
  QPushButton* help = MakeHelpButton(this, Wizard, "recovered_data_tree");
  auto* tools = new CSkinButton("IDP_PNG_TOOLS", tr("&Tools"), this);
  tools->setObjectName("toolsButton");
  auto* toolsMenu = new QMenu(tools);
  toolsMenu->addAction(tr("&Save Recovery Session"), this, [this] {
    // The same test as in OfferSessionSave: no bytes found, a tree that came from a session, or
    // one already saved leaves nothing to write.
    if (Totals_.Bytes == 0 || FromSession || SessionSaved) return;
    const QString path = AskSessionPath();
    if (path.isEmpty() || !SaveSession(path)) return;
    Wizard.Prompter.Show(tr("Recovery session is saved.").toStdString(),
                         tr("Confirmation").toStdString(), EIcon::Information, EButtons::Ok);
  });
  tools->setMenu(toolsMenu);  // a menu button to a screen reader, and it opens below itself
  MoreFiles = new QPushButton(tr("Click Here To\nRecover More Files"), this);
  MoreFiles->setObjectName("recoverMoreFiles");
  MoreFiles->setFlat(true);
  MoreFiles->setToolTip(tr("Recover More Files?"));
  MoreFiles->setAccessibleName(tr("Recover more files with Recover Advanced"));
  MoreFiles->hide();
  connect(MoreFiles, &QPushButton::clicked, this, &CResultsPage::SwitchToAdvanced);
  ViewToggle = new QPushButton(tr("View by &Folder"), this);
  ViewToggle->setObjectName("viewToggle");
  ViewToggle->setToolTip(tr("Group the found files by type, or show them in the volume's folders"));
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
  layout->addWidget(PartialNote);
  layout->addWidget(NothingFound);
  layout->addWidget(split, 1);
  layout->addLayout(counts);
  layout->addLayout(buttons);
  // The order follows the page from the tree through filters, list and pane to the bottom row.
  // List and grid are both named although the stack shows one at a time, as Tab skips hidden
  // widgets.
  SetTabOrder({tabs,
               Folders,
               NameFilter,
               GridToggle,
               Filters->CompleteOnly(),
               Filters->MinSize(),
               Filters->Type(),
               Filters->DateRange(),
               Filters->From(),
               Filters->To(),
               Items,
               Grid,
               Pane->Tick(),
               Pane->PreviousItem(),
               Pane->NextItem(),
               ViewToggle,
               MoreFiles,
               help,
               home,
               tools,
               FindButton,
               FindNextButton,
               BackButton,
               NextButton});
  Folders->setFocus();
  resize(900, 580);
  // Selection and totals get their text now, before the scan has any figures to give.
  ShowTotals();
  // The zero timer puts the scan off until the event loop runs, after the constructor has
  // returned. A caller that has already called FirstDisplay itself has set Displayed, and no
  // second scan starts.
  QTimer::singleShot(0, this, [this] {
    if (!Displayed) FirstDisplay();
  });
}

CResultsPage::~CResultsPage() = default;

// Runs once for a new page and again from SwitchToAdvanced with the mode changed, so counts, notes
// and buttons are set anew each time.
void CResultsPage::FirstDisplay() {
  // Set before the scan, whose modal loop can deliver the constructor's timer; with the flag still
  // false that would start a second scan inside the first.
  Displayed = true;
  CRecovery& recovery = Wizard.Recovery;
  Totals_ = {};
  // ShowTotals reads the selected counts from here, so figures of an earlier selection must go
  // first.
  recovery.Save.SetSelection({});
  const bool volumeScan = ReadsFileSystem(recovery.Mode) && !FromSession;
  if (FromSession) {
    BackButton->setEnabled(false);
  } else {
    // Declared before the scan page so that it is destroyed after it. Partitions win over a single
    // reader, and with neither the scan page is given null.
    std::unique_ptr<IVolumeScan> reader;
    if (volumeScan && !recovery.Partitions.empty())
      reader = std::make_unique<CPartitionsScan>(recovery.Partitions);
    else if (volumeScan && recovery.Reader)
      reader = std::make_unique<CReaderScan>(*recovery.Reader);
    CScanPage scan(Wizard, reader.get(), Wizard.Prompter, this);
    scan.RunModal();
    Partial_ = scan.Stopped();
    if (volumeScan && recovery.Tree.Root()) {
      // The volume's own folders stay at hand for the by-folder view; the page shows by type.
      VolumeTree = std::make_unique<CFoundTree>(CopyTree(recovery.Tree.Root()));
      // Arranging comes after the copy: taken later, the copy would hold the type groups and not
      // the volume's folders.
      recovery.View = ETreeView::ByType;
      recovery.ArrangeScannedTree(Wizard.TypeExtensions);
    }
  }
  CNode* root = recovery.Tree.Root();
  // The root may be null, and a root without children counts as nothing found too.
  const bool found = root && root->FirstChild;
  PartialNote->setVisible(Partial_);
  if (!found && !FromSession) {
    NothingFound->setText(QString::fromStdString(
        NothingFoundText(recovery.Mode, recovery.SourceName, Wizard.ChosenTypes)));
    NothingFound->show();
  }
  // Offered only beside results of a volume scan; when such a scan finds nothing, NoResults makes
  // the same offer in a box.
  MoreFiles->setVisible(found && volumeScan);
  ViewToggle->setVisible(found && VolumeTree);
  FindButton->setEnabled(found);
  FindNextButton->setEnabled(false);
  // Marks the tree brought along are cleared to agree with the empty selection set above;
  // otherwise checked boxes would stand beside zero counts.
  if (root) SetChecked(root, false);
  FillTree();
  if (Totals_.Files > 0) LogResults(Wizard.Log, Totals_);
  // This stays last. Proceed runs SwitchToAdvanced, which resets the tree and calls FirstDisplay
  // again inside this call, so root must not be used afterwards.
  if (!found && ReadsFileSystem(recovery.Mode) && !FromSession && Totals_.Bytes == 0) NoResults();
}

// Binds the page to whatever tree the recovery holds now. With a null root it empties the views
// and shows zero totals, which SwitchToAdvanced uses to blank the page.
void CResultsPage::FillTree() {
  // The old pointer belongs to the former tree and must not be compared with nodes of the new one.
  Shown = nullptr;
  Totals_ = {};
  CNode* root = Wizard.Recovery.Tree.Root();
  // The second argument tells the model whether the items were carved, that is, found in a mode
  // that does not read the file system.
  Model_->Reset(root, !ReadsFileSystem(Wizard.Recovery.Mode));
  // Must follow the model's reset, because the modelReset handler takes the reads away from both
  // loaders.
  SetPictureSource();
  if (!root) {
    ShowTotals();
    return;
  }
  // Carved photos are read again for their date, camera and size, which the scan did not keep.
  if (auto source = std::make_unique<CPhysicalDisk>();
      Model_->Carved() && OpenRecoverySource(Wizard.Recovery, *source))
    Model_->StartPhotoFacts(std::move(source));
  Filters->RefreshTypes();
  // Folders are counted but add no bytes: one folder and two files of 1000 and 500 bytes give 1, 2
  // and 1500.
  ForEachBelow(root, [&](CNode* node) {
    if (node->IsFolder()) {
      ++Totals_.Folders;
    } else {
      ++Totals_.Files;
      Totals_.Bytes += node->Size;
    }
  });
  Folders->expand(FolderProxy->IndexOf(root));
  ShowTotals();
  ShowFolder(root);
}

// Gives both loaders the same reads. They stay empty when there is no tree, when the mode reads a
// file system or when the source cannot be opened.
void CResultsPage::SetPictureSource() {
  FItemReads reads;
  const CRecovery& recovery = Wizard.Recovery;
  // A carved item's bytes are read from a handle of the grid's own on the source, read-only; a
  // volume's files have their reader on this thread alone and show their icons.
  if (recovery.Tree.Root() && !ReadsFileSystem(recovery.Mode)) {
    // Shared ownership lets one open source serve the grid's loader and the pane's.
    auto source = std::make_shared<CPhysicalDisk>();
    if (OpenRecoverySource(recovery, *source)) reads = CarvedItemReads(std::move(source));
  }
  GridPictures->SetReads(reads);
  PanePictures->SetReads(reads);
}

// Called by the button and by other code alike, so it also brings the button into line with the
// view.
void CResultsPage::ShowThumbnails(bool grid) {
  QAbstractItemView* view = grid ? static_cast<QAbstractItemView*>(Grid) : Items;
  // Without the block, setChecked would emit toggled and call this method a second time.
  const QSignalBlocker block(GridToggle);
  GridToggle->setChecked(grid);
  ItemViews->setCurrentWidget(view);
  Pane->Follow(view);
  // List and grid share the current item but scroll separately, so the view coming up may have it
  // out of sight.
  if (view->currentIndex().isValid()) view->scrollTo(view->currentIndex());
}

// A click may land in any column; the name column's index of the same row is the one looked up.
CNode* CResultsPage::ListNode(const QModelIndex& index) const {
  return ItemProxy->NodeAt(index.siblingAtColumn(CFoundTreeModel::kName));
}

// Tree indexes belong to FolderProxy and must not be passed to ItemProxy, so each view has its own
// lookup.
CNode* CResultsPage::FolderNode(const QModelIndex& index) const {
  return FolderProxy->NodeAt(index.siblingAtColumn(CFoundTreeModel::kName));
}

// Moves the list, the grid and the folder tree to one folder together. The filter is told of the
// folder before its index is asked for, since an invalid root index makes a Qt view show the top
// of the model.
void CResultsPage::ShowFolder(CNode* folder) {
  Shown = folder;
  ItemProxy->KeepShown(folder);
  Items->setRootIndex(ItemProxy->IndexOf(folder));
  // Both views sit on ItemProxy, so the index just set on the list fits the grid as well.
  Grid->setRootIndex(Items->rootIndex());
  // The folder tree lays out its open folders recursively, a level at a time, and indents each:
  // a folder deeper than it can show opens in the tree from an ancestor a few levels up.
  constexpr size_t kShownLevels = 32, kLevelsAbove = 8;
  // Filled from the folder upward: path[0] is the folder itself and the last entry is the root.
  std::vector<CNode*> path;
  for (CNode* up = folder; up; up = up->Parent)
    path.push_back(up);
  // A path of 40 entries is over 32, so top is path[8] and the tree is rooted at its parent,
  // path[9], with the folder eight levels below top. Up to 32 entries the index stays invalid and
  // the whole tree shows.
  CNode* top = path.size() > kShownLevels ? path[kLevelsAbove] : nullptr;
  const QModelIndex treeRoot = top ? FolderProxy->IndexOf(top->Parent) : QModelIndex();
  // The tree follows without telling: its current folder changing would show another folder.
  const QSignalBlocker block(Folders->selectionModel());
  if (Folders->rootIndex() != treeRoot) {
    // Done only when the root moves, so branches the user opened stay open while they browse under
    // the same one.
    Folders->collapseAll();
    Folders->setRootIndex(treeRoot);
  }
  const QModelIndex inTree = FolderProxy->IndexOf(folder);
  if (Folders->currentIndex() != inTree) {
    Folders->setCurrentIndex(inTree);
    Folders->scrollTo(inTree);
    // The view learns of a new current row through the selection model's signals, which are
    // blocked here, so the repaint is asked for directly.
    Folders->viewport()->update();
  }
}

void CResultsPage::Activate(CNode* node) {
  if (!node) return;
  if (node->IsFolder())
    ShowFolder(node);
  else
    Preview(node);
}

void CResultsPage::Toggle(CNode* node) {
  Model_->ToggleNode(node);
}

// Counts from the tree on each call, whereas Recovery.Save holds the figures of the last recount.
STreeTotals CResultsPage::Selected() const {
  return RecountSelection(Wizard.Recovery.Tree.Root());
}

// The recount comes first, because both the labels and the button read their figures from
// Recovery.Save.
void CResultsPage::UpdateSelection() {
  Wizard.Recovery.RecountSelection();
  ShowTotals();
  // Bytes decide, not the number of items: checked items that add up to zero bytes leave Next
  // disabled.
  NextButton->setEnabled(Wizard.Recovery.Save.BytesSelected != 0);
}

void CResultsPage::ShowTotals() {
  const SSaveState& save = Wizard.Recovery.Save;
  TotalsLabel->setText(tr("Total Folder(s)  : [%1]\nTotal File(s)       : [%2]\n"
                          "Total Size          : [%3]")
                           .arg(Totals_.Folders)
                           .arg(Totals_.Files)
                           .arg(SizeText(Totals_.Bytes)));
  // A selection of zero bytes gets a fixed text, while the total above goes through SizeText even
  // when it is zero.
  SelectedLabel->setText(
      tr("Selected Folder(s) : [%1]\nSelected File(s)      : [%2]\n"
         "Selected Size         : [%3]")
          .arg(save.FoldersSelected)
          .arg(save.FilesSelected)
          .arg(save.BytesSelected ? SizeText(save.BytesSelected) : QString("0.000 KB")));
}

// Starts a new search and shows its first hit. Its message for no hit differs from that of
// FindNext, which reports the end of a search already under way.
bool CResultsPage::Find(const SFindQuery& query) {
  Search.Start(query);
  if (ShowNextHit()) return true;
  Wizard.Prompter.Show(tr("No items match your search").toStdString(),
                       tr("Information").toStdString(), EIcon::Information, EButtons::Ok);
  return false;
}

bool CResultsPage::FindNext() {
  if (ShowNextHit()) return true;
  Wizard.Prompter.Show(tr("Finding of files completed.").toStdString(), tr("Ornavel").toStdString(),
                       EIcon::Information, EButtons::Ok);
  return false;
}

// Find Next stays enabled only as long as hits come; the call that finds none disables it.
bool CResultsPage::ShowNextHit() {
  CNode* hit = Search.Next(Wizard.Recovery.Tree.Root());
  FindNextButton->setEnabled(hit != nullptr);
  if (!hit) return false;
  // A hit the filters hide is shown all the same.
  if (!ItemProxy->Passes(*hit)) {
    // The name filter and the filter bar are both cleared, whichever of them hid the hit.
    NameFilter->clear();
    Filters->Clear();
  }
  // The list shows children of a folder, so the hit's parent is opened. The row is looked up only
  // afterwards, when clearing filters can no longer shift it.
  ShowFolder(hit->Parent);
  const QModelIndex row = ItemProxy->IndexOf(hit);
  auto* view = static_cast<QAbstractItemView*>(ItemViews->currentWidget());
  view->setCurrentIndex(row);
  view->scrollTo(row);
  view->setFocus();
  return true;
}

// Rebuilds the shown tree from the kept volume tree. It does nothing without such a tree or when
// the view is already the one asked for.
void CResultsPage::SetByFolder(bool byFolder) {
  if (!VolumeTree || byFolder == ByFolder) return;
  ByFolder = byFolder;
  CRecovery& recovery = Wizard.Recovery;
  // The save writes what the page shows: by folder, each file under its old path.
  recovery.View = byFolder ? ETreeView::ByFolder : ETreeView::ByType;
  // Arranged as the scan's tree was: a disk's partitions each in their own folder.
  Model_->Reset(nullptr, false);
  // A fresh copy is arranged each time, so VolumeTree stays as scanned and the user can switch
  // back and forth.
  recovery.Tree.Reset(CopyTree(VolumeTree->Root()));
  recovery.ArrangeScannedTree(Wizard.TypeExtensions);
  // Changing the view drops all check marks; the UpdateSelection at the end brings the counts and
  // Next into line with that.
  SetChecked(recovery.Tree.Root(), false);
  ViewToggle->setText(byFolder ? tr("View by &Type") : tr("View by &Folder"));
  // A search begun in the former tree has no place in the new one, so Find Next waits for a new
  // Find.
  Search = {};
  FindNextButton->setEnabled(false);
  FillTree();
  UpdateSelection();
}

// Drops the results of the volume scan, changes the mode and runs the first display again.
void CResultsPage::SwitchToAdvanced() {
  CRecovery& recovery = Wizard.Recovery;
  // The model lets go of its nodes before the tree and readers go, because its overwriter callback
  // asks for the reader of a node.
  Model_->Reset(nullptr, false);
  recovery.Tree.Reset();
  VolumeTree.reset();
  recovery.ResetReaders();
  recovery.Mode = ERecoveryMode::Advanced;
  QDialog splash(this, Qt::SplashScreen);
  splash.setObjectName("switchingSplash");
  auto* label = new QLabel(tr("Switching to \nRecover Advanced"), &splash);
  label->setFont(PageFont(12, true));
  label->setMargin(24);
  (new QVBoxLayout(&splash))->addWidget(label);
  // The splash is a notice only: exec waits until this timer accepts it after two seconds, and no
  // work goes on behind it.
  QTimer::singleShot(2000, &splash, &QDialog::accept);
  splash.exec();
  Totals_ = {};
  recovery.Save.SetSelection({});
  FillTree();
  // The scanners must be in place before FirstDisplay, which starts the scan.
  recovery.Scanners = BuildScannersFromStoredSelection(Wizard.ChosenTypes, Wizard.Log);
  FirstDisplay();
}

void CResultsPage::NoResults() {
  QMessageBox box(QMessageBox::Information, tr("Information"),
                  FromSession ? tr("To save data, Check the files/folders that you want to recover "
                                   "and click Next.")
                              : tr("No files found!"),
                  QMessageBox::NoButton, this);
  box.setObjectName("noResultsBox");
  box.setInformativeText(tr("Click \"Proceed\" to recover your files using \"Recover Advanced\"."));
  QPushButton* proceed = box.addButton(tr("&Proceed"), QMessageBox::AcceptRole);
  box.addButton(tr("&Cancel"), QMessageBox::RejectRole);
  box.exec();
  // Cancel and Escape both leave the user on the empty page.
  if (box.clickedButton() == proceed) SwitchToAdvanced();
}

// Returns an empty path when the dialog is cancelled, and the callers rely on that. The clock is
// read once, so date and time agree even at midnight.
QString CResultsPage::AskSessionPath() {
  const QDateTime now = QDateTime::currentDateTime();
  // Day, month and time fields are padded to two digits: at 9:07:03 the name ends in 09.07.03.srs.
  const QString name =
      QString::asprintf("Save Recovery Session, %02d-%02d-%02d, %02d.%02d.%02d.srs",
                        now.date().day(), now.date().month(), now.date().year(), now.time().hour(),
                        now.time().minute(), now.time().second());
  QString path = QFileDialog::getSaveFileName(this, tr("Save Recovery Session"), name,
                                              tr("Save Recovery Session (*.srs)"));
  // A typed name such as photos becomes photos.srs; a cancelled dialog's empty path must stay
  // empty.
  if (!path.isEmpty() && !path.endsWith(".srs")) path += ".srs";
  return path;
}

bool CResultsPage::SaveSession(const QString& path) {
  CRecovery& recovery = Wizard.Recovery;
  if (!SaveRecoverySession(recovery, recovery.SourceName, path.toStdString(), Wizard.Prompter))
    return false;
  // Set only after a successful write, so a failed one leaves the offer on leaving in place.
  SessionSaved = true;
  return true;
}

// Answers whether the page may be left: true after a save, after No, or when there is nothing to
// offer.
bool CResultsPage::OfferSessionSave(const char* caption) {
  // Whatever the source: the longest scans are of image files made of failing cards.
  if (Totals_.Bytes == 0 || FromSession || SessionSaved) return true;
  switch (Wizard.Prompter.Show(tr("Do you want to save recovery session?").toStdString(),
                               tr(caption).toStdString(), EIcon::Question, EButtons::YesNoCancel)) {
    case EAnswer::Yes: {
      const QString path = AskSessionPath();
      // A cancelled file dialog or a failed write keeps the user here, as leaving would discard
      // the results.
      if (path.isEmpty() || !SaveSession(path)) return false;
      Wizard.Prompter.Show(tr("Recovery session is saved.").toStdString(),
                           tr("Information").toStdString(), EIcon::Information, EButtons::Ok);
      return true;
    }
    case EAnswer::No:
      return true;
    default:
      return false;
  }
}

// The way out for Back, Home and closing. The session is offered while the tree still exists, and
// only then are the results dropped.
void CResultsPage::Leave(ELeave how) {
  // The caption is only marked for translation here; OfferSessionSave translates it with tr.
  if (!OfferSessionSave(how == ELeave::Close ? QT_TR_NOOP("Confirmation")
                                             : QT_TR_NOOP("Information")))
    return;
  Model_->Reset(nullptr, false);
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
  // The result code is the same for each way out; where the wizard goes next is told by the flag
  // set above.
  done(0);
}

// QDialog brings Escape and the window's close button here; its own version would close without
// offering to save the session.
void CResultsPage::reject() {
  Leave(ELeave::Close);
}

// Serves the list and the grid, so the position is resolved in whichever is current. Empty space
// and folders get no menu.
void CResultsPage::ListContextMenu(const QPoint& at) {
  auto* view = static_cast<QAbstractItemView*>(ItemViews->currentWidget());
  CNode* node = ListNode(view->indexAt(at));
  if (!node || node->IsFolder()) return;
  QMenu menu(this);
  menu.addAction(tr("&Preview"), this, [this, node] { Preview(node); });
  menu.addAction(node->Checked ? tr("&Deselect Item") : tr("Select &Item"), this,
                 [this, node] { Toggle(node); });
  // The position counts from the viewport; mapped from the view itself, the menu would open too
  // high by the list's header.
  menu.exec(view->viewport()->mapToGlobal(at));
}

// A file of exactly the limit still passes. The kind is judged by the name alone, and the window
// opens only after both tests.
void CResultsPage::Preview(CNode* node) {
  if (node->Size > kPreviewSizeLimit) {
    Wizard.Prompter.Show(tr("File size is too large to preview.").toStdString(),
                         tr("Information").toStdString(), EIcon::Information, EButtons::Ok);
    return;
  }
  if (PreviewKindFor(node->Name) == EPreviewKind::None) {
    Wizard.Prompter.Show(tr("Preview is not available for this file type").toStdString(),
                         tr("Information").toStdString(), EIcon::Information, EButtons::Ok);
    return;
  }
  CPreviewWindow::Open(Wizard, *node, this);
}

void CResultsPage::Next() {
  // Other code can call this directly, so it does not rely on the button being disabled.
  if (Wizard.Recovery.Save.BytesSelected == 0) return;
  HideBehindNextPage();
  RunSavePage(Wizard, this);
  // Set by the save page once a save has ended. It is cleared here, or the next return from saving
  // would take this branch whatever happened.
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
