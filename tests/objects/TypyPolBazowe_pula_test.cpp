// Small-block pools: blocks reused by size step, large blocks from the heap, slabs cut
// without overlap, blocks freed on other threads, and a thread's end handing its blocks
// and the rest of its slab to the store. Each test uses its own store, which frees its
// slabs when destroyed (AddressSanitizer checks that nothing leaks or overlaps).
#include "TypyPolBazowe_pula.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "TypyPolBazowe.h"

namespace zorvex {
namespace {

// Every block of a run: distinct, 16-byte aligned, writable over its whole size, and no
// two overlapping.
void SprawdzBloki(std::vector<std::pair<char*, size_t>> bloki) {
  std::sort(bloki.begin(), bloki.end());
  for (size_t i = 0; i < bloki.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bloki[i].first) % 16, 0u);
    std::memset(bloki[i].first, static_cast<int>(i), bloki[i].second);
    if (i > 0) {
      EXPECT_LE(bloki[i - 1].first + bloki[i - 1].second, bloki[i].first);
    }
  }
}

TEST(SmallBlockPool, ReusesFreedBlocksOfTheSameStepAndCutsSlabsWithoutOverlap) {
  TMagazynBlokow m;
  TPulaBlokow pula;
  std::vector<std::pair<char*, size_t>> bloki;
  // Every size from 1 to the largest block, several times: more than one slab.
  for (int runda = 0; runda < 12; ++runda)
    for (size_t n = 1; n <= TPulaBlokow::kMaks; n += 7)
      bloki.emplace_back(static_cast<char*>(pula.Przydziel(m, n)), n);
  SprawdzBloki(bloki);
  EXPECT_GT(m.Plastry(), 1u);

  void* a = pula.Przydziel(m, 40);
  pula.Zwolnij(a, 40);
  EXPECT_EQ(pula.Przydziel(m, 33), a);  // the same 48-byte step
  void* b = pula.Przydziel(m, 48);
  EXPECT_NE(b, a);
  pula.Zwolnij(b, 48);
  pula.Zwolnij(a, 33);
  for (auto& [p, n] : bloki) pula.Zwolnij(p, n);
  pula.Oddaj(m);
}

TEST(SmallBlockPool, LargeBlocksComeFromTheHeap) {
  TMagazynBlokow m;
  TPulaBlokow pula;
  void* p = pula.Przydziel(m, TPulaBlokow::kMaks + 1);
  std::memset(p, 1, TPulaBlokow::kMaks + 1);
  EXPECT_EQ(m.Plastry(), 0u);
  pula.Zwolnij(p, TPulaBlokow::kMaks + 1);  // sized delete: the sanitizer checks the size
}

TEST(SmallBlockPool, AThreadsEndHandsItsBlocksToOtherThreads) {
  TMagazynBlokow m;
  std::vector<void*> zwolnione;
  std::thread([&] {
    TPulaBlokow pula;
    for (int i = 0; i < 1000; ++i) zwolnione.push_back(pula.Przydziel(m, 64));
    for (void* p : zwolnione) pula.Zwolnij(p, 64);
    pula.Przydziel(m, 16);  // leaves a rest of the slab
    pula.Oddaj(m);
  }).join();
  ASSERT_EQ(m.Plastry(), 1u);

  TPulaBlokow inna;
  std::vector<void*> wziete;
  for (size_t i = 0; i < zwolnione.size(); ++i) wziete.push_back(inna.Przydziel(m, 64));
  std::sort(zwolnione.begin(), zwolnione.end());
  std::sort(wziete.begin(), wziete.end());
  EXPECT_EQ(wziete, zwolnione);            // the ended thread's blocks, every one
  void* z_reszty = inna.Przydziel(m, 32);  // the rest of its slab, not a new one
  EXPECT_EQ(m.Plastry(), 1u);
  inna.Zwolnij(z_reszty, 32);
  for (void* p : wziete) inna.Zwolnij(p, 64);
  inna.Oddaj(m);
}

TEST(SmallBlockPool, ObjectsMadeOnOneThreadAreFreedOnAnother) {
  // The process-wide pools behind fields and objects: the freeing thread keeps the blocks.
  std::vector<std::unique_ptr<TPoleString>> pola;
  for (int i = 0; i < 500; ++i) {
    pola.push_back(std::make_unique<TPoleString>());
    pola.back()->Wartosc = "pole " + std::to_string(i) + " z tekstem dłuższym niż bufor napisu";
  }
  std::thread([&] {
    pola.clear();
    for (int i = 0; i < 500; ++i) pola.push_back(std::make_unique<TPoleString>());
  }).join();
  EXPECT_EQ(pola.size(), 500u);
  pola.clear();
}

}  // namespace
}  // namespace zorvex
