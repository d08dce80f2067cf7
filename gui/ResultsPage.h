// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results page: the found items as a folder tree and a list, their check boxes and totals,
// Find, preview, the recovery session, the switch to Recover Advanced, and Next to save.

#include <memory>

#include "gui/Skin.h"
#include "gui/Wizard.h"
#include "pages/FindItems.h"
#include "tree/Selection.h"

class QLabel;
class QLineEdit;
class QModelIndex;
class QStackedWidget;
class QTreeView;

namespace ornavel {

class CFilterBar;
class CFoundItemsProxy;
class CFoundTreeModel;
class CResultsFilter;
class CPreviewPane;
class CThumbnailGrid;
class CThumbnailLoader;

class CResultsPage : public CSkinPage {
  Q_OBJECT
 public:
  // fromSession: the recovery holds a tree read from a session file; otherwise the page scans
  // first.
  CResultsPage(CWizard& wizard, bool fromSession, QWidget* parent = nullptr);
  ~CResultsPage() override;

  // Scans (unless the tree came from a session), groups, fills the tree and shows the totals.
  void FirstDisplay();
  // The list shows the folder's children.
  void ShowFolder(CNode* folder);
  // Flips an item's mark as its context menu does, with everything below it.
  void Toggle(CNode* node);
  // Find with a search, and Find Next; false when nothing (more) was found.
  bool Find(const SFindQuery& query);
  bool FindNext();
  // By type (the default) or, after a Deleted or Formatted scan, by the volume's folders.
  void SetByFolder(bool byFolder);
  void SwitchToAdvanced();
  // Next: choose a folder and save the checked items there.
  void Next();
  // Tools -> Save Recovery Session into the path; true when written.
  bool SaveSession(const QString& path);

  const STreeTotals& Totals() const { return Totals_; }
  STreeTotals Selected() const;
  QTreeView* FolderTree() const { return Folders; }
  QTreeView* ItemList() const { return Items; }
  CFilterBar* FilterBar() const { return Filters; }
  CThumbnailGrid* ThumbnailGrid() const { return Grid; }
  CPreviewPane* PreviewPane() const { return Pane; }
  // The found items as pictures in a grid, or as the list; both show the same folder.
  void ShowThumbnails(bool grid);
  CFoundTreeModel& Model() const { return *Model_; }
  CNode* ShownFolder() const { return Shown; }
  // The scan was stopped: what is shown is what it had found by then.
  bool Partial() const { return Partial_; }

 protected:
  void reject() override;

 private:
  enum class ELeave { Back, Home, Close };
  void Leave(ELeave how);
  // Asks about saving the session when the page is left; false to stay.
  bool OfferSessionSave(const char* caption);
  QString AskSessionPath();
  // Shows the search's next hit in the list; false when there is none.
  bool ShowNextHit();
  void FillTree();
  // Where the grid and the pane read the pictures of the tree's items from.
  void SetPictureSource();
  // The item a list row or folder tree row shows.
  CNode* ListNode(const QModelIndex& index) const;
  CNode* FolderNode(const QModelIndex& index) const;
  void Activate(CNode* node);
  void UpdateSelection();
  void ShowTotals();
  void Preview(CNode* node);
  void ListContextMenu(const QPoint& at);
  void NoResults();

  CWizard& Wizard;
  bool FromSession;
  bool SessionSaved = false;
  bool Displayed = false;
  bool ByFolder = false;
  bool Partial_ = false;
  STreeTotals Totals_;
  // A Deleted or Formatted scan's volume tree as scanned, for the by-folder view.
  std::unique_ptr<CFoundTree> VolumeTree;
  CFindSearch Search;
  CNode* Shown = nullptr;
  CFoundTreeModel* Model_;
  CFoundItemsProxy* FolderProxy;
  CResultsFilter* ItemProxy;
  QTreeView* Folders;
  QTreeView* Items;
  CThumbnailLoader* GridPictures;
  CThumbnailLoader* PanePictures;
  CThumbnailGrid* Grid;
  CPreviewPane* Pane;
  QStackedWidget* ItemViews;
  QPushButton* GridToggle;
  QLineEdit* NameFilter;
  CFilterBar* Filters;
  QLabel* PartialNote;
  QLabel* NothingFound;  // a scan that found nothing says so, and what it searched for
  QLabel* TotalsLabel;
  QLabel* SelectedLabel;
  QPushButton* BackButton;
  QPushButton* NextButton;
  QPushButton* FindButton;
  QPushButton* FindNextButton;
  QPushButton* MoreFiles;
  QPushButton* ViewToggle;
};

}  // namespace ornavel
