// Preloaded into xdg-desktop-portal-wlr by scripts/wayland-session.sh only. Version 0.7 of
// that portal back end refuses to start any screen cast unless the compositor also offers
// its frames in GPU memory (DMA-BUF), which a compositor that renders in software on a
// machine without a GPU (as test machines are) never does. This tells it that the frames
// come in GPU memory too, in the same format and size as in shared memory; the host asks
// PipeWire for shared memory only, so the back end never tries to use the GPU.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <wayland-client.h>

// zwlr_screencopy_frame_v1's events, version 3, in their order.
struct frame_listener {
  void (*buffer)(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*flags)(void*, void*, uint32_t);
  void (*ready)(void*, void*, uint32_t, uint32_t, uint32_t);
  void (*failed)(void*, void*);
  void (*damage)(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*linux_dmabuf)(void*, void*, uint32_t, uint32_t, uint32_t);
  void (*buffer_done)(void*, void*);
};

// One slot per frame the back end asks for, reused in turn (it has one at a time).
struct slot {
  struct frame_listener ours;
  const struct frame_listener* theirs;
  void* data;
  uint32_t format, width, height;
  int dmabuf_seen;
};
static struct slot slots[64];
static unsigned next_slot;

static void on_buffer(void* d, void* f, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
  struct slot* s = d;
  // wl_shm's two first formats have numbers of their own; the others are DRM's.
  s->format = format == 0 ? 0x34325241 : format == 1 ? 0x34325258 : format;
  s->width = w;
  s->height = h;
  s->theirs->buffer(s->data, f, format, w, h, stride);
}
static void on_flags(void* d, void* f, uint32_t v) {
  struct slot* s = d;
  s->theirs->flags(s->data, f, v);
}
static void on_ready(void* d, void* f, uint32_t a, uint32_t b, uint32_t c) {
  struct slot* s = d;
  s->theirs->ready(s->data, f, a, b, c);
}
static void on_failed(void* d, void* f) {
  struct slot* s = d;
  s->theirs->failed(s->data, f);
}
static void on_damage(void* d, void* f, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  struct slot* s = d;
  if (s->theirs->damage) s->theirs->damage(s->data, f, x, y, w, h);
}
static void on_linux_dmabuf(void* d, void* f, uint32_t format, uint32_t w, uint32_t h) {
  struct slot* s = d;
  s->dmabuf_seen = 1;
  s->theirs->linux_dmabuf(s->data, f, format, w, h);
}
static void on_buffer_done(void* d, void* f) {
  struct slot* s = d;
  if (!s->dmabuf_seen && s->format) s->theirs->linux_dmabuf(s->data, f, s->format, s->width, s->height);
  s->theirs->buffer_done(s->data, f);
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data) {
  static int (*real)(struct wl_proxy*, void (**)(void), void*);
  if (!real) real = (int (*)(struct wl_proxy*, void (**)(void), void*))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
  if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0 && wl_proxy_get_version(proxy) >= 3) {
    struct slot* s = &slots[next_slot++ % 64];
    memset(s, 0, sizeof *s);
    s->theirs = (const struct frame_listener*)implementation;
    s->data = data;
    s->ours = (struct frame_listener){on_buffer, on_flags, on_ready, on_failed, on_damage, on_linux_dmabuf, on_buffer_done};
    return real(proxy, (void (**)(void))&s->ours, s);
  }
  return real(proxy, implementation, data);
}
