// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/TestSupport.h"
#include "tree/CarvedTree.h"
#include "tree/Selection.h"

namespace ornavel::test {
namespace {

// Follows the Next links from FirstChild, so the names come back in list order, which the tests
// compare directly. The folder must not be null; one without children gives an empty vector.
std::vector<std::string> ChildNames(const CNode* folder) {
  std::vector<std::string> names;
  for (const CNode* child = folder->FirstChild; child; child = child->Next)
    names.push_back(child->Name);
  return names;
}

class CarvedTree : public ::testing::Test {
 protected:
  void SetUp() override { Tree.Reset(NewCarvedRoot()); }
  CNode* Root() const { return Tree.Root(); }
  // Adds items the way the scan run records them.
  void AddFound(const std::string& extension, int count, bool withPreview = false) {
    // AddCarvedItem fills in number, and the preview puts the same number in its own name. The
    // preview goes into the folder that AddCarvedItem returned.
    for (int n = 0; n < count; ++n) {
      uint64_t number = 0;
      CNode* group = AddCarvedItem(Root(), extension, 100 + n, 1000, number);
      if (withPreview)
        AddItem(group, "file_RAW#" + std::to_string(number) + ".jpg", 105 + n, 400, 12);
    }
  }

  CFoundTree Tree;
};

TEST_F(CarvedTree, GroupsOfFiveHundredAfterFinish) {
  struct {
    int Items;
    std::string TypeName;
    std::vector<std::string> Groups;  // newest first; empty when the items sit in the type folder
  } const cases[] = {
      {500, "JPG[500]", {}},
      {501, "JPG[501]", {"JPG[501-501]", "JPG[1-500]"}},
      {730, "JPG[730]", {"JPG[501-730]", "JPG[1-500]"}},
      {1000, "JPG[1000]", {"JPG[501-1000]", "JPG[1-500]"}},
  };
  for (const auto& c : cases) {
    // SetUp makes one root per test, so each case needs a fresh one, or its items would add to
    // those of the case before.
    Tree.Reset(NewCarvedRoot());
    AddFound("JPG", c.Items);
    FinishCarvedTree(Root());
    CNode* type = Root()->FirstChild;
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Name, c.TypeName);
    EXPECT_EQ(type->NameLength, c.TypeName.size());
    // With 500 items the type folder holds them directly; item 501 brings in groups. With 730, the
    // first child is JPG[501-730] and holds 730 - 500 = 230 items.
    if (c.Groups.empty()) {
      EXPECT_EQ(type->FirstChild->Name, "file#500.JPG");
      EXPECT_EQ(type->FirstChild->Parent, type);
      EXPECT_EQ(ChildNames(type).size(), 500u);
      EXPECT_EQ(ChildNames(type).back(), "file#1.JPG");
    } else {
      EXPECT_EQ(ChildNames(type), c.Groups) << c.Items;
      EXPECT_EQ(ChildNames(type->FirstChild).size(), static_cast<size_t>(c.Items - 500));
    }
  }
}

TEST_F(CarvedTree, PreviewSharesItsMainItemsNumberAndIsNotCounted) {
  AddFound("NEF", 7, true);
  CNode* type = Root()->FirstChild;
  EXPECT_EQ(FolderCount(type), 7u);
  FinishCarvedTree(Root());
  auto names = ChildNames(type);
  // Seven main items and seven previews make 14 children, though FolderCount gave 7 for the same
  // folder.
  ASSERT_EQ(names.size(), 14u);
  EXPECT_EQ(names[0], "file_RAW#7.jpg");  // listed before its main item
  EXPECT_EQ(names[1], "file#7.NEF");
  const CNode* preview = type->FirstChild;
  EXPECT_EQ(preview->Offset, 12);
  // 14 characters + 2 = 16 here, while a type folder's NameLength equals the size of its name.
  EXPECT_EQ(preview->NameLength, names[0].size() + 2);
  EXPECT_EQ(preview->Checked, 0);
}

TEST_F(CarvedTree, TypesAppearNewestFirst) {
  AddFound("JPG", 1);
  AddFound("PNG", 1);
  FinishCarvedTree(Root());
  EXPECT_EQ(ChildNames(Root()), (std::vector<std::string>{"PNG[1]", "JPG[1]"}));
  EXPECT_EQ(FindTypeFolder(Root(), "PNG[1]")->Flags, kNodeLive | kNodeFolder);
}

TEST_F(CarvedTree, TotalsAndSelectionCountWhatIsChecked) {
  AddFound("JPG", 501);
  AddFound("NEF", 2, true);
  FinishCarvedTree(Root());
  const STreeTotals totals = CountTotals(Root());
  EXPECT_EQ(totals.Folders, 4u);  // JPG with two groups, NEF
  // 501 JPG, 2 NEF and 2 previews: unlike FolderCount, the totals take in previews.
  EXPECT_EQ(totals.Files, 505u);
  EXPECT_EQ(totals.Bytes, 503u * 1000 + 2 * 400);

  // Clears the whole tree first, so the recount below reflects the one item that is checked again.
  SetChecked(Root(), false);
  CNode* jpg = FindTypeFolder(Root(), "JPG[501]");
  CNode* oneItem = jpg->FirstChild->FirstChild;  // file#501.JPG in JPG[501-501]
  SetChecked(oneItem, true);
  const STreeTotals selected = RecountSelection(Root());
  EXPECT_EQ(selected.Folders, 2u);  // the type folder and its group
  EXPECT_EQ(selected.Files, 1u);
  EXPECT_EQ(selected.Bytes, 1000u);
}

TEST(NodeRelease, WideAndDeepTreesReleaseWithoutRecursion) {
  auto* root = new CNode;
  // Each node goes under the one before, a chain 200,000 levels deep; the second loop widens root
  // by as many children. Nothing is asserted: the test passes when the release returns.
  CNode* deep = root;
  for (int i = 0; i < 200000; ++i) {
    auto* child = new CNode;
    deep->InsertChild(child);
    deep = child;
  }
  for (int i = 0; i < 200000; ++i)
    root->InsertChild(new CNode);
  ReleaseSubtree(root);  // a recursive release would overflow the stack here
}

}  // namespace
}  // namespace ornavel::test
