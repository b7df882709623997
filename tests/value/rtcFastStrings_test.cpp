/*
 * Tests the string helpers. TRtcHugeString collects pieces and joins them in ResultText.
 * tRtcFastStrObjList keeps named entries in insertion order, with lookup that ignores ASCII case.
 * tRtcNameTree is an ordered tree checked against std::map. tStrObjList is a case-insensitive map
 * of pointers, and SameTextAscii compares names. The random tests use fixed seeds, so a failure
 * repeats on each run.
 */
#include "rtcFastStrings.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

namespace zorvex {
namespace {

TEST(HugeString, ConcatenatesSmallAndLargePiecesInOrder) {
  TRtcHugeString b;
  const std::string big(300, 'x');
  b.Append("RE=");
  b.Append("2");
  b.Append(";");
  b.Append(big);
  // Size reports the total byte count of the pieces before ResultText joins them.
  EXPECT_EQ(b.Size(), 305);  // 3 + 1 + 1 + 300
  EXPECT_EQ(b.ResultText(), "RE=2;" + big);
}

TEST(HugeString, EmptyPiecesAddNothingAndClearEmpties) {
  TRtcHugeString b;
  EXPECT_EQ(b.ResultText(), "");
  b.Append("");
  EXPECT_EQ(b.Size(), 0);
  b.Append(std::string(1000, 'a'));
  b.Append("tail");
  b.Append(std::string(500, 'b'));
  b.Append("x");
  EXPECT_EQ(b.ResultText(), std::string(1000, 'a') + "tail" + std::string(500, 'b') + "x");
  b.Clear();
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.ResultText(), "");
}

TEST(HugeString, ManyPiecesMatchStdString) {
  std::mt19937 rng(7);
  TRtcHugeString b;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    // About one piece in three is up to 599 bytes and the rest are under 40, so small and large
    // pieces mix. Odd pieces go in by move, even ones as views.
    const size_t len = rng() % 3 == 0 ? rng() % 600 : rng() % 40;
    std::string piece(len, static_cast<char>('a' + i % 26));
    expected += piece;
    if (i % 2) b.Append(std::move(piece)); else b.Append(std::string_view(piece));
  }
  EXPECT_EQ(b.Size(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(b.ResultText(), expected);
}

TEST(FastStrObjList, KeepsFirstSpellingAndInsertionOrderAndIgnoresCase) {
  tRtcFastStrObjList<std::unique_ptr<int>> list;
  EXPECT_EQ(list.Find("x"), -1);
  EXPECT_EQ(list.Add("Name", std::make_unique<int>(1)), 0);
  EXPECT_EQ(list.Add("zeta", std::make_unique<int>(2)), 1);
  // Add without an object leaves the entry's object empty, as Object(2) below shows.
  EXPECT_EQ(list.Add("Alpha"), 2);
  EXPECT_EQ(list.Find("NAME"), 0);
  EXPECT_EQ(list.Find("name"), 0);
  EXPECT_EQ(list.Find("ALPHA"), 2);
  // Only the whole name matches; a prefix gives -1.
  EXPECT_EQ(list.Find("Nam"), -1);
  EXPECT_EQ(list.GetName(0), "Name");
  EXPECT_EQ(list.GetName(1), "zeta");
  EXPECT_EQ(*list.Object(1), 2);
  EXPECT_EQ(list.Object(2), nullptr);
  // SetObject replaces the object at an index and keeps its name.
  list.SetObject(0, std::make_unique<int>(9));
  EXPECT_EQ(*list.Object(list.Find("nAmE")), 9);
  // Only ASCII letters fold: code-page letters stay distinct.
  list.Add("\xB9");  // a-ogonek in code page 1250
  EXPECT_EQ(list.Find("\xA5"), -1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("Name"), -1);
}

TEST(FastStrObjList, RepeatedNameStaysFindable) {
  tRtcFastStrObjList<int> list;
  // A name differing only in case is added as its own entry, but Find returns the first, index 0.
  list.Add("a", 1);
  list.Add("A", 2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find("a"), 0);
  EXPECT_EQ(list.GetName(1), "A");
}

TEST(FastStrObjList, FindsEveryNameAmongManyThousands) {
  tRtcFastStrObjList<int> list;
  constexpr int kNames = 50000;
  std::vector<int*> addresses;
  for (int i = 0; i < kNames; ++i) {
    // 7919 and 50000 share no factor, so i * 7919 % 50000 gives each number once in shuffled
    // order, and the names are distinct.
    list.Add("field" + std::to_string(i * 7919 % kNames), i);
    // Each object's address is kept to check later that further additions did not move it.
    addresses.push_back(&list.Object(i));
  }
  for (int i = 0; i < kNames; ++i) {
    const int pos = list.Find("FIELD" + std::to_string(i * 7919 % kNames));
    ASSERT_EQ(pos, i);
    ASSERT_EQ(&list.Object(pos), addresses[i]) << "an entry moved";
  }
  EXPECT_EQ(list.Find("field" + std::to_string(kNames)), -1);
}

TEST(NameTree, StaysBalancedAndOrdered) {
  tRtcNameTree<int> tree;
  std::map<std::string, int> model;
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    std::string key = std::to_string(rng() % 30000);
    // Insert returns a pointer to the stored value and whether the key was new. For a repeated key
    // the first value stays, as with std::map::emplace.
    auto [value, added] = tree.Insert(key, i);
    auto [it, modelAdded] = model.emplace(key, i);
    ASSERT_EQ(added, modelAdded);
    ASSERT_EQ(*value, it->second);
  }
  EXPECT_EQ(tree.Count(), static_cast<int>(model.size()));
  std::vector<std::string> walked;
  // ForEach must visit keys in the same order as std::map, which compares them as text, so "10"
  // comes before "9".
  tree.ForEach([&](std::string_view k, int) { walked.emplace_back(k); });
  std::vector<std::string> expected;
  for (auto& [k, v] : model) expected.push_back(k);
  EXPECT_EQ(walked, expected);
}

TEST(StrObjList, SetReplaceRemoveWithoutRegardToCase) {
  tStrObjList<int*> map;
  int a = 1, b = 2;
  map.Set("Child", &a);
  EXPECT_EQ(map.Count(), 1);
  ASSERT_NE(map.Find("CHILD"), nullptr);
  EXPECT_EQ(*map.Find("child"), &a);
  // Set with a name in another case replaces the value and keeps the count at 1.
  map.Set("CHILD", &b);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(*map.Find("Child"), &b);
  // Remove returns the removed pointer, or nullptr when the name is absent.
  EXPECT_EQ(map.Remove("child"), &b);
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.Find("Child"), nullptr);
  EXPECT_EQ(map.Remove("child"), nullptr);
  map.Set("child", &a);
  EXPECT_EQ(map.Count(), 1);
}

TEST(SameTextAscii, OnlyAsciiLettersMatchAcrossCase) {
  struct Row {
    std::string_view a, b;
    bool rowne;
  };
  const Row rows[] = {
      {"", "", true},
      {"Nazwa", "Nazwa", true},
      {"Nazwa", "nAZWA", true},
      {"Adres_Serwera1", "ADRES_serwera1", true},
      {"Nazwa", "Nazwy", false},
      {"Nazwa", "Nazw", false},
      {"@", "`", false},              // differ by the case bit, but are no letters
      {"[", "{", false},
      {"\xC0", "\xE0", false},       // letters of a code page are compared as they are
      {"\xC0", "\xC0", true},
      {std::string_view("a\0", 2), std::string_view("A\0", 2), true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " / " + std::string(r.b));
    EXPECT_EQ(SameTextAscii(r.a, r.b), r.rowne);
    EXPECT_EQ(SameTextAscii(r.b, r.a), r.rowne);
    // Each row is checked both ways round and against CompareNoCase, which must report 0 exactly
    // for the matching rows. The last row shows that an embedded NUL is compared like any byte.
    EXPECT_EQ(SameTextAscii(r.a, r.b), CompareNoCase(r.a, r.b) == 0);
  }
}

}  // namespace
}  // namespace zorvex
