// The field list of records: (name, owned value) in insertion order.
// One thread at a time, like the record that holds it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtcFastStrings.h"

namespace zorvex {

// Entries never move once added. Most records on the wire have a handful of
// fields, so the first block holds kFirst entries and later blocks kPage; a
// small list finds names by a scan, and from kIndexFrom entries on through a
// tStrIntList index, so lookups stay logarithmic. Names compare without regard
// to ASCII letter case; a repeated name is found under its first entry.
template <class T>
class tRtcFieldList {
 public:
  static constexpr int kFirst = 4;
  static constexpr int kPage = 16;
  static constexpr int kIndexFrom = 8;

  tRtcFieldList() = default;
  tRtcFieldList(const tRtcFieldList&) = delete;
  tRtcFieldList& operator=(const tRtcFieldList&) = delete;
  tRtcFieldList(tRtcFieldList&&) noexcept = default;
  tRtcFieldList& operator=(tRtcFieldList&&) noexcept = default;

  // Appends an entry (no check for an existing name) and returns its position.
  int Add(std::string_view name, T object) {
    const int i = count_;
    if (i == 0) first_ = std::make_unique<std::array<Entry, kFirst>>();
    if (i >= kFirst && (i - kFirst) % kPage == 0) pages_.push_back(std::make_unique<std::array<Entry, kPage>>());
    Entry& e = at(i);
    e.name.assign(name);
    e.object = std::move(object);
    ++count_;
    if (index_) {
      index_->insert(e.name, i);
    } else if (count_ == kIndexFrom) {
      index_ = std::make_unique<tStrIntList>();
      for (int k = 0; k < count_; ++k) index_->insert(at(k).name, k);
    }
    return i;
  }

  // Position of the first entry with this name, or -1.
  int Find(std::string_view name) const {
    if (index_) return index_->search(name);
    for (int i = 0; i < count_; ++i)
      if (SameTextAscii(at(i).name, name)) return i;
    return -1;
  }

  int Count() const noexcept { return count_; }
  const std::string& GetName(int i) const { return at(i).name; }
  T& Object(int i) { return at(i).object; }
  const T& Object(int i) const { return at(i).object; }

  // Removes every entry, destroying the objects.
  void Clear() {
    first_.reset();
    pages_.clear();
    index_.reset();
    count_ = 0;
  }

 private:
  struct Entry {
    std::string name;
    T object{};
  };
  Entry& at(int i) { return i < kFirst ? (*first_)[i] : (*pages_[(i - kFirst) / kPage])[(i - kFirst) % kPage]; }
  const Entry& at(int i) const { return const_cast<tRtcFieldList*>(this)->at(i); }

  std::unique_ptr<std::array<Entry, kFirst>> first_;
  std::vector<std::unique_ptr<std::array<Entry, kPage>>> pages_;
  std::unique_ptr<tStrIntList> index_;
  int count_ = 0;
};

}  // namespace zorvex
