// wayland-animate: the moving picture of the Wayland measurement (bench/wayland/measure.sh).
// A full-screen Wayland window whose top-left 640 x 324 pixels (10% of 1920 x 1080) change
// every frame the compositor asks for (its frame callbacks: 60 a second on a 60 Hz
// output), panned sideways by 8 pixels a frame as bench/e2e's X11 animation does, with
// only that rectangle damaged. Prints "frames N" when it ends (SIGTERM).
//   wayland-animate [SECONDS] [--fps N]
// With --fps the picture changes N times a second by its own clock instead (as the X11
// animation does), whatever the output's refresh rate.
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

enum { kAreaW = 640, kAreaH = 324 };

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm;
static struct wl_surface* surface;
static int width, height, configured;
static struct wl_buffer* buffers[2];
static uint32_t* pixels[2];
static int busy[2];
static long frames;
static int fps;  // 0: on the compositor's frame callbacks
static volatile sig_atomic_t stop;

// The picture of bench/e2e's e2e-animate (a background, a window with a title bar and a
// page of text, a photo-like area), so both hosts encode the same pixels.
static uint32_t Pixel(int x, int y) {
  const int xs = x % 1920;
  if (xs >= 100 && xs < 1000 && y >= 40 && y < 1000) {
    const int row = (y - 40) % 16, cell = (xs - 100) / 7, at = (xs - 100) % 7;
    const int stroke = y >= 70 && row < 10 && cell % 9 != 8 && at == (cell * 5 + row) % 6;
    return y < 70 ? 0x0050A0u : stroke ? 0x202020u : 0xFFFFFFu;
  }
  if (xs >= 1100 && xs < 1800 && y >= 100 && y < 900)
    return (uint32_t)(((x * 3 + y * 5) & 0xFF) << 16 | ((x * y) & 0xFF) << 8 | ((x ^ y) & 0xFF));
  return 0x3A6EA5u;
}

static void Draw(uint32_t* p, long frame) {
  const int pan = (int)((frame + 1) * 8 % 1920);
  for (int y = 0; y < kAreaH && y < height; ++y)
    for (int x = 0; x < kAreaW && x < width; ++x) p[(size_t)y * width + x] = Pixel(x + pan, y);
}

static void Release(void* data, struct wl_buffer* b) {
  (void)b;
  busy[(intptr_t)data] = 0;
}
static const struct wl_buffer_listener kBuffer = {Release};

static void Frame(void* data, struct wl_callback* cb, uint32_t t);
static const struct wl_callback_listener kFrame = {Frame};

static void Present(void) {
  const int i = busy[0] ? 1 : 0;
  Draw(pixels[i], frames++);
  if (!fps) {
    struct wl_callback* cb = wl_surface_frame(surface);
    wl_callback_add_listener(cb, &kFrame, NULL);
  }
  wl_surface_attach(surface, buffers[i], 0, 0);
  wl_surface_damage_buffer(surface, 0, 0, kAreaW, kAreaH);
  busy[i] = 1;
  wl_surface_commit(surface);
}

static void Frame(void* data, struct wl_callback* cb, uint32_t t) {
  (void)data;
  (void)t;
  wl_callback_destroy(cb);
  Present();
}

static void MakeBuffers(void) {
  const size_t one = (size_t)width * height * 4;
  const int fd = memfd_create("wayland-animate", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)(one * 2)) != 0) exit(1);
  uint8_t* map = mmap(NULL, one * 2, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) exit(1);
  struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)(one * 2));
  for (int i = 0; i < 2; ++i) {
    pixels[i] = (uint32_t*)(map + one * i);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[i][(size_t)y * width + x] = Pixel(x, y);
    buffers[i] = wl_shm_pool_create_buffer(pool, (int32_t)(one * i), width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_buffer_add_listener(buffers[i], &kBuffer, (void*)(intptr_t)i);
  }
  wl_shm_pool_destroy(pool);
  close(fd);
}

static void Ping(void* d, struct xdg_wm_base* b, uint32_t serial) {
  (void)d;
  xdg_wm_base_pong(b, serial);
}
static const struct xdg_wm_base_listener kWm = {Ping};

static void SurfaceConfigure(void* d, struct xdg_surface* s, uint32_t serial) {
  (void)d;
  xdg_surface_ack_configure(s, serial);
  // The compositor may leave the first size to the client: the measured screen's.
  if (!configured && width <= 0) {
    width = 1920;
    height = 1080;
  }
  if (!configured) {
    configured = 1;
    MakeBuffers();
    wl_surface_attach(surface, buffers[0], 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    Present();
  }
}
static const struct xdg_surface_listener kSurface = {SurfaceConfigure};

static void ToplevelConfigure(void* d, struct xdg_toplevel* t, int32_t w, int32_t h, struct wl_array* s) {
  (void)d;
  (void)t;
  (void)s;
  if (w > 0 && h > 0 && !configured) {
    width = w;
    height = h;
  }
}
static void ToplevelClose(void* d, struct xdg_toplevel* t) {
  (void)d;
  (void)t;
  stop = 1;
}
static const struct xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose};

static void Global(void* d, struct wl_registry* r, uint32_t name, const char* iface, uint32_t v) {
  (void)d;
  (void)v;
  if (!strcmp(iface, wl_compositor_interface.name)) compositor = wl_registry_bind(r, name, &wl_compositor_interface, 4);
  else if (!strcmp(iface, wl_shm_interface.name)) shm = wl_registry_bind(r, name, &wl_shm_interface, 1);
  else if (!strcmp(iface, xdg_wm_base_interface.name)) wm = wl_registry_bind(r, name, &xdg_wm_base_interface, 1);
}
static void GlobalRemove(void* d, struct wl_registry* r, uint32_t name) {
  (void)d;
  (void)r;
  (void)name;
}
static const struct wl_registry_listener kRegistry = {Global, GlobalRemove};

static void OnSignal(int s) {
  (void)s;
  stop = 1;
}

static int64_t NowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int main(int argc, char** argv) {
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--fps") && i + 1 < argc) fps = atoi(argv[++i]);
    else alarm((unsigned)atoi(argv[i]));
  }
  signal(SIGALRM, OnSignal);
  struct wl_display* dpy = wl_display_connect(NULL);
  if (!dpy) return 1;
  struct wl_registry* reg = wl_display_get_registry(dpy);
  wl_registry_add_listener(reg, &kRegistry, NULL);
  wl_display_roundtrip(dpy);
  if (!compositor || !shm || !wm) return 1;
  xdg_wm_base_add_listener(wm, &kWm, NULL);
  surface = wl_compositor_create_surface(compositor);
  struct xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm, surface);
  xdg_surface_add_listener(xs, &kSurface, NULL);
  struct xdg_toplevel* top = xdg_surface_get_toplevel(xs);
  xdg_toplevel_add_listener(top, &kToplevel, NULL);
  xdg_toplevel_set_fullscreen(top, NULL);
  wl_surface_commit(surface);
  const int64_t period = fps > 0 ? 1000000000 / fps : 0;
  int64_t next = NowNs() + period;
  // Not wl_display_dispatch alone: it waits again after a signal.
  while (!stop) {
    while (wl_display_prepare_read(dpy) != 0) wl_display_dispatch_pending(dpy);
    if (wl_display_flush(dpy) < 0 && errno != EAGAIN) break;
    struct pollfd p = {wl_display_get_fd(dpy), POLLIN, 0};
    int timeout = 100;
    if (period) {
      const int64_t left = next - NowNs();
      timeout = left <= 0 ? 0 : (int)((left + 999999) / 1000000);
    }
    if (poll(&p, 1, timeout) > 0) {
      if (wl_display_read_events(dpy) < 0) break;
    } else {
      wl_display_cancel_read(dpy);
    }
    if (wl_display_dispatch_pending(dpy) < 0) break;
    if (period && configured && NowNs() >= next) {
      Present();
      next += period;
      if (next < NowNs()) next = NowNs() + period;  // fell behind: no burst to catch up
    }
  }
  printf("frames %ld\n", frames);
  return 0;
}
