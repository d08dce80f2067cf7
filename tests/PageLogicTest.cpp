// SPDX-License-Identifier: GPL-3.0-or-later
// The results page's search, check boxes and name order, and the type texts, without a toolkit.

#include <gtest/gtest.h>

#include <memory>

#include "pages/FindItems.h"
#include "pages/ResultsChecks.h"
#include "pages/TypeInfo.h"
#include "scan/FileTypeTable.h"
#include "tree/Selection.h"

namespace ornavel {
namespace {

// Builds one node and hands it to the parent through InsertChild; with a null parent the caller
// holds the top of the tree and must release it. Checked is cleared here so that every test starts
// from an unselected tree.
CNode* Add(CNode* parent, const char* name, bool folder, uint64_t size = 0, uint16_t date = 0) {
  auto* node = new CNode;
  node->SetName(name);
  node->Flags = folder ? kNodeFolder : 0;
  node->Size = size;
  node->AccessedDate = date;
  node->Checked = 0;
  if (parent) parent->InsertChild(node);
  return node;
}

// The name must match to its end: in "abcbc" the star of "*bc" cannot stop at the first "bc" but
// has to stretch over "abc". "#" stands for itself. "[" and "{" differ by 0x20, just as "A" and
// "a" do, so ignoring case must be limited to letters.
TEST(MatchesPattern, WildcardsAndCase) {
  struct {
    const char* Name;
    const char* Pattern;
    bool MatchCase;
    bool Expected;
  } cases[] = {
      {"IMG_1.JPG", "*.jpg", false, true},
      {"IMG_1.JPG", "*.jpg", true, false},
      {"IMG_1.JPG", "img_?.jpg", false, true},
      {"IMG_12.JPG", "img_?.jpg", false, false},
      {"a.jpg", "*", false, true},
      {"", "*", false, true},
      {"abc", "a*c*", false, true},
      {"abcbc", "*bc", false, true},
      {"abc", "ab", false, false},
      {"ab", "abc", false, false},
      {"file#12.JPG", "file#1*", true, true},
      {"[x]", "{x}", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesPattern(c.Name, c.Pattern, c.MatchCase), c.Expected)
        << c.Name << " ~ " << c.Pattern << (c.MatchCase ? " (case)" : "");
}

// Root owns the whole tree through its deleter; the other pointers only look into it and end with
// it. The order of the Add calls counts, as the search tests expect the children of photos back in
// reverse: exact, big, old.
struct SFindTree {
  std::unique_ptr<CNode, void (*)(CNode*)> Root{Add(nullptr, "Root", true), ReleaseSubtree};
  CNode *Photos, *Exact, *Big, *Old;
  SFindTree() {
    Photos = Add(Root.get(), "photos", true);
    Old = Add(Photos, "old.jpg", false, 10, DosDate(2001, 5, 4));
    Big = Add(Photos, "big.jpg", false, 4096, DosDate(2020, 1, 1));
    Exact = Add(Photos, "exact.jpg", false, 1024, DosDate(2020, 1, 2));
  }
};

TEST(FindSearch, HitsInListOrderThenEnds) {
  SFindTree t;
  CFindSearch search;
  EXPECT_EQ(search.Next(t.Root.get()), nullptr);  // nothing before Find
  search.Start({.Pattern = "*.JPG"});
  EXPECT_EQ(search.Next(t.Root.get()), t.Exact);  // the newest child comes first in a list
  EXPECT_EQ(search.Next(t.Root.get()), t.Big);
  EXPECT_EQ(search.Next(t.Root.get()), t.Old);
  EXPECT_EQ(search.Next(t.Root.get()), nullptr);
  EXPECT_EQ(search.Next(t.Root.get()), nullptr);  // over until a new Find
  search.Start({.Pattern = "photos"});
  EXPECT_EQ(search.Next(t.Root.get()), t.Photos);  // folders match by name
}

// With files of 10, 1024 and 4096 bytes and a limit of 1024, each relation may hit only one, and
// the file of exactly 1024 falls to neither. The folder's size is 0, so AtMost would hit it first
// if folders were not left out.
TEST(FindSearch, SizeLimitExcludesTheLimitAndFolders) {
  SFindTree t;
  struct {
    ESizeRelation Relation;
    CNode* Expected;
  } cases[] = {{ESizeRelation::AtLeast, t.Big}, {ESizeRelation::AtMost, t.Old}};
  for (const auto& c : cases) {
    CFindSearch search;
    search.Start({.Pattern = "*", .BySize = true, .Relation = c.Relation, .LimitBytes = 1024});
    EXPECT_EQ(search.Next(t.Root.get()), c.Expected);
    EXPECT_EQ(search.Next(t.Root.get()), nullptr);
  }
}

TEST(FindSearch, DateRangeIncludesBothEnds) {
  SFindTree t;
  CFindSearch search;
  // The newest and the second file lie on the last and first day of the range, so both hits depend
  // on inclusive ends; old.jpg of 2001 is outside.
  search.Start({.Pattern = "*.jpg",
                .ByDate = true,
                .DateKind = EDateKind::Accessed,
                .FromDate = DosDate(2020, 1, 1),
                .ToDate = DosDate(2020, 1, 2)});
  EXPECT_EQ(search.Next(t.Root.get()), t.Exact);
  EXPECT_EQ(search.Next(t.Root.get()), t.Big);
  EXPECT_EQ(search.Next(t.Root.get()), nullptr);
}

TEST(ResultsChecks, ToggleSettlesAncestorsAndStates) {
  SFindTree t;
  CNode* other = Add(t.Root.get(), "other", true);
  Add(other, "x.png", false, 5);
  // One of three files is checked, yet the Checked mark of both ancestors is set. The mark alone
  // therefore means "something below", and CheckStateOf has to look at the children to tell Partly
  // from Checked.
  ToggleItem(t.Big);
  EXPECT_TRUE(t.Photos->Checked && t.Root->Checked);
  EXPECT_EQ(CheckStateOf(t.Photos), ECheckState::Partly);
  EXPECT_EQ(CheckStateOf(t.Root.get()), ECheckState::Partly);
  EXPECT_EQ(CheckStateOf(other), ECheckState::Unchecked);
  ToggleItem(t.Big);  // the last checked child: the ancestors lose their marks
  EXPECT_FALSE(t.Photos->Checked || t.Root->Checked);
  // Toggling a folder carries down to its files. The recount takes the three files, 10 + 4096 +
  // 1024 = 5130 bytes, without the folder itself and without the unchecked x.png.
  ToggleItem(t.Photos);
  EXPECT_EQ(CheckStateOf(t.Photos), ECheckState::Checked);
  EXPECT_EQ(RecountSelection(t.Root.get()).Files, 3u);
  EXPECT_EQ(RecountSelection(t.Root.get()).Bytes, uint64_t(10 + 4096 + 1024));
  ToggleItem(t.Old);
  EXPECT_TRUE(t.Photos->Checked);  // other children are still checked
  EXPECT_EQ(CheckStateOf(t.Photos), ECheckState::Partly);
}

// As plain text "12" sorts before "2"; here the digits count as a number, so leading zeros and
// letter case make no difference. The text before the number decides first: "file#9" comes before
// "file_RAW#1" although 9 is greater than 1.
TEST(ResultsChecks, NumberedNamesSortByValue) {
  EXPECT_LT(CompareNumberedNames("file#2.JPG", "file#12.JPG"), 0);
  EXPECT_GT(CompareNumberedNames("file#12.JPG", "file#2.JPG"), 0);
  EXPECT_EQ(CompareNumberedNames("file#02.jpg", "FILE#2.JPG"), 0);
  EXPECT_LT(CompareNumberedNames("file#9.JPG", "file_RAW#1.JPG"), 0);
  EXPECT_LT(CompareNumberedNames("a", "ab"), 0);
}

// Since a newly inserted child goes to the front, a copy that simply inserted the children in list
// order would come out reversed. The comparison of both walks catches that, and also a missing
// big.jpg, for which the field checks inside would not run.
TEST(TreeCopy, KeepsOrderAndFields) {
  SFindTree t;
  t.Big->Start = 77;
  t.Big->Offset = 12;
  std::unique_ptr<CNode, void (*)(CNode*)> copy(CopyTree(t.Root.get()), ReleaseSubtree);
  std::vector<std::string> original, copied;
  ForEachBelow(t.Root.get(), [&](CNode* n) { original.push_back(n->Name); });
  ForEachBelow(copy.get(), [&](CNode* n) {
    copied.push_back(n->Name);
    if (n->Name == "big.jpg") {
      EXPECT_EQ(n->Start, 77u);
      EXPECT_EQ(n->Offset, 12);
      EXPECT_EQ(n->Size, 4096u);
      EXPECT_EQ(n->Parent->Name, "photos");
    }
  });
  EXPECT_EQ(copied, original);
  // The copy has nodes of its own; both trees are released separately, so a shared node would be
  // released twice.
  EXPECT_NE(copy->FirstChild, t.Root->FirstChild);
}

TEST(TypeInfo, EveryTypeHasADescriptionAndAPreviewWay) {
  for (const char* item : {kFileTypesRoot, "Photo", "Audio", "Video"})
    EXPECT_FALSE(DescribeTypeItem(item).Html.empty()) << item;
  for (const SFileType* type : FileTypeTable()) {
    const STypeDescription text = DescribeTypeItem(type->DisplayName);
    EXPECT_EQ(text.Title, type->DisplayName);
    EXPECT_FALSE(text.Html.empty()) << type->DisplayName;
  }
  // An unknown item gives an empty title instead of some other type's text.
  EXPECT_TRUE(DescribeTypeItem("nothing").Title.empty());
  struct {
    const char* Name;
    EPreviewKind Kind;
  } cases[] = {{"file#1.JPG", EPreviewKind::Image},
               {"a.tiff", EPreviewKind::Image},
               {"file#2.NEF", EPreviewKind::CameraRaw},
               {"x.cr2", EPreviewKind::CameraRaw},
               {"song.mp3", EPreviewKind::Media},
               {"clip.MOV", EPreviewKind::Media},
               {"a.rm", EPreviewKind::None},
               {"a.RA", EPreviewKind::None},
               {"noextension", EPreviewKind::None},
               {"a.exe", EPreviewKind::None}};
  for (const auto& c : cases)
    EXPECT_EQ(PreviewKindFor(c.Name), c.Kind) << c.Name;
}

}  // namespace
}  // namespace ornavel
