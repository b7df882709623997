// The keymap a Wayland compositor sends (outside input): a file with any bytes and any
// size said for it, read as the session's keymap, then every key symbol lookup and Windows
// virtual key the viewers' keys go through. Nothing is read past the file; an unreadable
// keymap falls back to XKB's defaults; every key found is one the keymap has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <memory>

#include "WaylandKeymap.h"
#include "rtcTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  // Keymaps are text; XKB's parser is not what is tested here, so large inputs add nothing.
  if (size < 4 || size > 64 * 1024) return 0;
  // The size the compositor says: the first bytes, up to the limit and past the file.
  uint32_t said = 0;
  std::memcpy(&said, data, 4);
  said %= 20u << 20;
  const int fd = ::memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data + 4, size - 4) != static_cast<ssize_t>(size - 4)) {
    ::close(fd);
    return 0;
  }
  const std::string text = KeymapText(fd, said);
  ::close(fd);
  if (text.size() > size - 4 || text.find('\0') != std::string::npos) std::abort();
  std::unique_ptr<TXkbKeymap> keymap;
  try {
    keymap = std::make_unique<TXkbKeymap>(text);
  } catch (const Exception&) {
    return 0;  // neither the text nor the defaults made a keymap
  }
  xkb_keymap* map = keymap->Get();
  if (!map) std::abort();
  const xkb_keycode_t low = xkb_keymap_min_keycode(map), high = xkb_keymap_max_keycode(map);
  const auto check = [&](uint32_t key) {
    if (key != 0 && (key < low || key > high)) std::abort();
  };
  for (const uint32_t sym : {0x61u, 0x41u, 0x31u, 0xFF0Du, 0xFFE1u, 0x20ACu, 0x1000104u, 0u, 0xFFFFFFFFu}) {
    uint32_t level = 0;
    check(keymap->KeyFor(sym, level));
  }
  for (int vk = 0; vk < 256; ++vk) {
    const uint32_t evdev = keymap->EvdevKeyForVirtualKey(static_cast<uint16_t>(vk));
    if (evdev != 0) check(evdev + 8);
  }
  return 0;
}
