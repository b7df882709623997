// TypyPolBazowe (memory): small blocks for fields, objects and their field arrays.
//
// Reading a stream makes a few small objects per element (the object, its field array,
// its fields) and frees them all together later; the general heap spends more on that
// than the reading itself. Blocks here come in steps of 16 bytes up to 512 bytes, cut from
// 64 KiB slabs. Each thread keeps its own lists of free blocks (TPulaBlokow), so neither
// making nor freeing takes a lock; a block freed on another thread than the one that made
// it simply joins the freeing thread's lists. When a thread ends, its free blocks and the
// rest of its slab go to the store (TMagazynBlokow), where other threads take them.
//
// Memory goes back to the system only with the store: the process-wide store lives as
// long as the process, so the peak of small objects stays reserved for later ones.
// Builds with AddressSanitizer take every block from the general heap instead, so that
// the sanitizer still sees each object's lifetime (leaks, use after free, size mismatch).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace zorvex {

class TMagazynBlokow;

// Gives a block of n bytes back to the general heap (sized where the compiler offers it,
// so that AddressSanitizer checks the size).
inline void ZwolnijZeSterty(void* p, [[maybe_unused]] size_t n) noexcept {
#ifdef __cpp_sized_deallocation
  ::operator delete(p, n);
#else
  ::operator delete(p);
#endif
}

// The per-thread part: free lists by size and the unused rest of a slab. Trivially
// destructible and constant-initialized, so it can be a thread_local that stays usable
// while the thread ends; Oddaj hands everything to the store.
class TPulaBlokow {
 public:
  static constexpr size_t kKrok = 16;
  static constexpr size_t kMaks = 512;  // larger blocks come from the general heap
  static constexpr size_t kKlasy = kMaks / kKrok;
  static constexpr size_t kPlaster = 65536;

  constexpr TPulaBlokow() = default;

  void* Przydziel(TMagazynBlokow& m, size_t n) {
    const size_t k = Klasa(n);
    if (k >= kKlasy) return ::operator new(n);
    if (TWolny* w = FWolne[k]) {
      FWolne[k] = w->nastepny;
      return w;
    }
    return Nowy(m, k);
  }
  void Zwolnij(void* p, size_t n) noexcept {
    const size_t k = Klasa(n);
    if (k >= kKlasy) return ZwolnijZeSterty(p, n);
    auto* w = static_cast<TWolny*>(p);
    w->nastepny = FWolne[k];
    FWolne[k] = w;
  }
  // Every free block and the rest of the slab go to the store; the pool stays usable.
  void Oddaj(TMagazynBlokow& m) noexcept;

  // The size step of a block of n bytes (n > 0), or kKlasy and above for the heap.
  static constexpr size_t Klasa(size_t n) noexcept { return (n - 1) / kKrok; }

  struct TWolny {
    TWolny* nastepny;
  };

 private:
  // The list of the size step is empty: blocks from the store, else from a slab.
  void* Nowy(TMagazynBlokow& m, size_t k);
  // A rest of the slab no larger than the largest block joins the lists as one block.
  void OdlozReszte() noexcept;

  TWolny* FWolne[kKlasy] = {};
  char* FPoczatek = nullptr;  // the unused rest of the current slab
  char* FKoniec = nullptr;
};

// Slabs and the free blocks of threads that ended. Destroying a store frees its slabs:
// every block cut from them must be free by then (the process-wide store is never
// destroyed).
class TMagazynBlokow {
 public:
  constexpr TMagazynBlokow() = default;
  TMagazynBlokow(const TMagazynBlokow&) = delete;
  TMagazynBlokow& operator=(const TMagazynBlokow&) = delete;

  // A new slab of TPulaBlokow::kPlaster bytes, 16-byte aligned, kept by the store.
  char* NowyPlaster();
  // Takes a chain of free blocks of a size step.
  void Przyjmij(size_t klasa, TPulaBlokow::TWolny* pierwszy, TPulaBlokow::TWolny* ostatni) noexcept;
  // All free blocks of a size step, as a chain; none when there are none.
  TPulaBlokow::TWolny* Wydaj(size_t klasa) noexcept;
  // The unused rest of a slab (larger than the largest block), and one such rest back
  // (false when there is none).
  void PrzyjmijReszte(char* poczatek, char* koniec) noexcept;
  bool WydajReszte(char*& poczatek, char*& koniec) noexcept;
  // How many slabs were made.
  size_t Plastry() const;

 private:
  mutable std::mutex FBlokada;
  // Bit k: the store holds free blocks of size step k (read without the lock).
  std::atomic<uint64_t> FNiepuste{0};
  TPulaBlokow::TWolny* FWolne[TPulaBlokow::kKlasy] = {};
  std::vector<std::pair<char*, char*>> FReszty;
  std::vector<std::unique_ptr<char[]>> FPlastry;
};

// The process-wide pool of the calling thread: what TPole's operator new and delete use.
void* PrzydzielBlok(size_t n);
void ZwolnijBlok(void* p, size_t n) noexcept;

// A standard allocator over PrzydzielBlok (for the field arrays of objects).
template <class T>
struct TAlokatorBlokow {
  using value_type = T;
  TAlokatorBlokow() noexcept = default;
  template <class U>
  TAlokatorBlokow(const TAlokatorBlokow<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(PrzydzielBlok(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { ZwolnijBlok(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TAlokatorBlokow<U>&) const noexcept {
    return true;
  }
};

}  // namespace zorvex
