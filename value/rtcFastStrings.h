// Text builder and name containers under the value model and the HTTP values.
//
// None of these classes takes a lock: each belongs to one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// Builds a large text from many pieces without re-copying what it holds.
//
// Short pieces are copied into shared small blocks (one allocation per block);
// a piece of kSmallPiece bytes or more is kept whole as its own entry (moved in
// when passed as an rvalue). Nothing is concatenated until ResultText().
class TRtcHugeString {
 public:
  static constexpr size_t kSmallPiece = 256;  // pieces below this share blocks
  static constexpr size_t kBlockSize = 290;   // capacity of one small block

  TRtcHugeString() = default;
  TRtcHugeString(const TRtcHugeString&) = delete;
  TRtcHugeString& operator=(const TRtcHugeString&) = delete;

  // Adds a piece; an empty piece adds nothing.
  void Append(std::string_view text);
  void Append(std::string&& text);
  void Append(const char* text) { Append(std::string_view(text)); }
  void Append(const std::string& text) { Append(std::string_view(text)); }
  void Append(char c) { Append(std::string_view(&c, 1)); }

  // The total length of all pieces so far.
  int64_t Size() const noexcept { return size_; }

  // The whole text, built with one allocation. Raises Exception
  // "Internal Huge String error." if the pieces do not add up to Size().
  std::string ResultText() const;

  void Clear();

 private:
  // Entries are either small blocks (capacity kBlockSize, filled up to their
  // size) or large pieces; both are plain strings whose bytes never move.
  std::vector<std::string> entries_;
  // Index of the small block being filled, or npos when there is none.
  size_t block_ = npos;
  int64_t size_ = 0;
  static constexpr size_t npos = static_cast<size_t>(-1);
};

// A red-black search tree from names to values, names compared byte by byte
// after ASCII upper-casing (so "Name" and "NAME" are one key). Insertion is
// top-down. Nodes come from a pool that grows kPoolStep nodes at a time and
// never moves them, so pointers to values stay valid until Clear().
template <class V>
class tRtcNameTree {
 public:
  static constexpr int kPoolStep = 16;

  tRtcNameTree() = default;
  tRtcNameTree(const tRtcNameTree&) = delete;
  tRtcNameTree& operator=(const tRtcNameTree&) = delete;
  tRtcNameTree(tRtcNameTree&& o) noexcept
      : pool_(std::move(o.pool_)), used_(std::exchange(o.used_, 0)) {}
  tRtcNameTree& operator=(tRtcNameTree&& o) noexcept {
    pool_ = std::move(o.pool_);
    used_ = std::exchange(o.used_, 0);
    return *this;
  }

  // The value stored under name, or nullptr.
  V* Find(std::string_view name) {
    if (used_ == 0) return nullptr;
    int q = head().link[1];
    while (q != kNil) {
      const int c = CompareNoCase(name, node(q).key);
      if (c == 0) return &node(q).value;
      q = node(q).link[c > 0];
    }
    return nullptr;
  }
  const V* Find(std::string_view name) const { return const_cast<tRtcNameTree*>(this)->Find(name); }

  // Stores value under name unless the name is present. Returns the stored
  // value (the existing one when the name was present) and whether it was added.
  std::pair<V*, bool> Insert(std::string_view name, V value);

  // Number of names stored.
  int Count() const noexcept { return used_ > 0 ? used_ - 1 : 0; }

  // Removes every name and value.
  void Clear() {
    pool_.clear();
    used_ = 0;
  }

  // Calls f(name, value) for every node in name order.
  template <class F>
  void ForEach(F&& f) {
    if (used_ > 0) Walk(head().link[1], f);
  }

 private:
  static constexpr int kNil = -1;
  struct Node {
    std::string key;
    V value{};
    std::array<int, 2> link{kNil, kNil};
    bool red = true;
  };

  Node& node(int i) { return (*pool_[i / kPoolStep])[i % kPoolStep]; }
  Node& head() { return node(0); }
  bool IsRed(int i) { return i != kNil && node(i).red; }

  int NewNode(std::string_view key, V value) {
    if (used_ % kPoolStep == 0) pool_.push_back(std::make_unique<std::array<Node, kPoolStep>>());
    const int i = used_++;
    Node& n = node(i);
    n.key.assign(key);
    n.value = std::move(value);
    n.link = {kNil, kNil};
    n.red = true;
    return i;
  }

  int RotateSingle(int root, int dir) {
    const int save = node(root).link[!dir];
    node(root).link[!dir] = node(save).link[dir];
    node(save).link[dir] = root;
    node(root).red = true;
    node(save).red = false;
    return save;
  }
  int RotateDouble(int root, int dir) {
    node(root).link[!dir] = RotateSingle(node(root).link[!dir], !dir);
    return RotateSingle(root, dir);
  }

  template <class F>
  void Walk(int i, F& f) {
    if (i == kNil) return;
    Walk(node(i).link[0], f);
    f(std::string_view(node(i).key), node(i).value);
    Walk(node(i).link[1], f);
  }

  std::vector<std::unique_ptr<std::array<Node, kPoolStep>>> pool_;
  int used_ = 0;
};

template <class V>
std::pair<V*, bool> tRtcNameTree<V>::Insert(std::string_view name, V value) {
  if (used_ == 0) {
    NewNode({}, V{});  // node 0 is the false root above the tree
    head().red = false;
  }
  if (head().link[1] == kNil) {
    const int n = NewNode(name, std::move(value));
    head().link[1] = n;
    node(n).red = false;
    return {&node(n).value, true};
  }
  // Top-down insertion: split 4-nodes on the way down, so the new red leaf
  // never needs fixing on the way back up.
  int t = 0, g = kNil, p = kNil, q = head().link[1];
  int dir = 0, last = 0;
  int found = kNil;
  bool added = false;
  for (;;) {
    if (q == kNil) {
      q = NewNode(name, std::move(value));
      node(p).link[dir] = q;
      added = true;
    } else if (IsRed(node(q).link[0]) && IsRed(node(q).link[1])) {
      node(q).red = true;
      node(node(q).link[0]).red = false;
      node(node(q).link[1]).red = false;
    }
    if (IsRed(q) && IsRed(p)) {
      const int dir2 = node(t).link[1] == g;
      if (q == node(p).link[last])
        node(t).link[dir2] = RotateSingle(g, !last);
      else
        node(t).link[dir2] = RotateDouble(g, !last);
    }
    const int c = added ? 0 : CompareNoCase(name, node(q).key);
    if (c == 0) {
      found = q;
      break;
    }
    last = dir;
    dir = c > 0;
    if (g != kNil) t = g;
    g = p;
    p = q;
    q = node(q).link[dir];
  }
  node(head().link[1]).red = false;
  return {&node(found).value, added};
}

// Index from name (letter case ignored) to position.
class tStrIntList {
 public:
  // Adds name -> value; a name already present keeps its first value.
  void insert(std::string_view name, int value) { tree_.Insert(name, value); }
  // The value for name, or -1.
  int search(std::string_view name) const {
    const int* v = tree_.Find(name);
    return v ? *v : -1;
  }
  int Count() const noexcept { return tree_.Count(); }
  void removeall() { tree_.Clear(); }

 private:
  tRtcNameTree<int> tree_;
};

// Ordered list of (name, object) entries in insertion order, with an index that
// finds a name without regard to ASCII letter case in logarithmic time.
// Entries live in pages of kPage and never move once added. T is the object
// slot: std::unique_ptr<X> when the list owns its objects (Clear() frees them),
// a plain value or raw pointer otherwise.
template <class T>
class tRtcFastStrObjList {
 public:
  static constexpr int kPage = 16;
  struct Entry {
    std::string name;
    T object{};
  };

  tRtcFastStrObjList() = default;
  tRtcFastStrObjList(const tRtcFastStrObjList&) = delete;
  tRtcFastStrObjList& operator=(const tRtcFastStrObjList&) = delete;
  tRtcFastStrObjList(tRtcFastStrObjList&&) noexcept = default;
  tRtcFastStrObjList& operator=(tRtcFastStrObjList&&) noexcept = default;

  // Appends an entry and returns its position. Does not look for the name:
  // callers Find first. A repeated name stays findable under its first entry.
  int Add(std::string_view name, T object = T{}) {
    const int i = count_;
    if (i % kPage == 0) pages_.push_back(std::make_unique<std::array<Entry, kPage>>());
    Entry& e = at(i);
    e.name.assign(name);
    e.object = std::move(object);
    ++count_;
    index_.insert(e.name, i);
    return i;
  }

  // Position of the entry with this name (letter case ignored), or -1.
  int Find(std::string_view name) const { return index_.search(name); }

  int Count() const noexcept { return count_; }
  const std::string& GetName(int i) const { return at(i).name; }
  T& Object(int i) { return at(i).object; }
  const T& Object(int i) const { return at(i).object; }
  // Replaces the object at a position; the old one is destroyed (freed when owned).
  void SetObject(int i, T object) { at(i).object = std::move(object); }

  // Removes every entry, destroying the objects (owned objects are freed;
  // release them first to only forget them).
  void Clear() {
    pages_.clear();
    count_ = 0;
    index_.removeall();
  }

 private:
  Entry& at(int i) { return (*pages_[i / kPage])[i % kPage]; }
  const Entry& at(int i) const { return (*pages_[i / kPage])[i % kPage]; }

  std::vector<std::unique_ptr<std::array<Entry, kPage>>> pages_;
  int count_ = 0;
  tStrIntList index_;
};

// Unordered map from name (letter case ignored) to object; a name can be
// removed. Used for TRtcInfo children. T is the object slot as above.
template <class T>
class tStrObjList {
 public:
  // The object under name, or nullptr when there is none.
  T* Find(std::string_view name) {
    Slot* s = tree_.Find(name);
    return (s && s->live) ? &s->object : nullptr;
  }
  // Adds or replaces the object under name (a replaced object is destroyed).
  void Set(std::string_view name, T object) {
    auto [slot, added] = tree_.Insert(name, Slot{});
    if (!slot->live) ++live_;
    slot->live = true;
    slot->object = std::move(object);
  }
  // Takes the object out of the map and returns it; T{} when absent.
  T Remove(std::string_view name) {
    Slot* s = tree_.Find(name);
    if (!s || !s->live) return T{};
    s->live = false;
    --live_;
    return std::exchange(s->object, T{});
  }
  int Count() const noexcept { return live_; }
  void Clear() {
    tree_.Clear();
    live_ = 0;
  }
  // Calls f(name, object&) for every object, in name order.
  template <class F>
  void ForEach(F&& f) {
    tree_.ForEach([&](std::string_view n, Slot& s) {
      if (s.live) f(n, s.object);
    });
  }

 private:
  struct Slot {
    bool live = false;
    T object{};
  };
  tRtcNameTree<Slot> tree_;
  int live_ = 0;
};

}  // namespace zorvex
