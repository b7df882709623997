#include "WaylandClipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "ClipboardText.h"
#include "WaylandDisplay.h"
#include "rtcConv.h"
#include "rtcTypes.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace zorvex {

namespace {

// Text types, the most exact first.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};

}  // namespace

struct TWaylandClipboard::TImpl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  zwlr_data_control_device_v1* device = nullptr;
  int wakeFd = -1;
  std::thread thread;

  // Below: under lock.
  std::mutex lock;
  bool stop = false;
  std::map<zwlr_data_control_offer_v1*, std::set<std::string>> offers;  // their text types
  zwlr_data_control_offer_v1* selection = nullptr;
  zwlr_data_control_source_v1* source = nullptr;  // the host's own, while it holds the selection
  std::string offered;                            // its text
  std::function<void()> onChange;

  ~TImpl() {
    if (thread.joinable()) {
      {
        std::lock_guard lk(lock);
        stop = true;
      }
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
      thread.join();
    }
    for (auto& [offer, types] : offers) zwlr_data_control_offer_v1_destroy(offer);
    if (source) zwlr_data_control_source_v1_destroy(source);
    if (device) zwlr_data_control_device_v1_destroy(device);
    if (manager) zwlr_data_control_manager_v1_destroy(manager);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  static void Global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
    auto* self = static_cast<TImpl*>(data);
    if (!std::strcmp(iface, wl_seat_interface.name) && !self->seat)
      self->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
    else if (!std::strcmp(iface, zwlr_data_control_manager_v1_interface.name))
      self->manager = static_cast<zwlr_data_control_manager_v1*>(
          wl_registry_bind(r, name, &zwlr_data_control_manager_v1_interface, 1));
  }
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}

  static void OfferType(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    auto* self = static_cast<TImpl*>(data);
    std::lock_guard lk(self->lock);
    for (const char* t : kTextTypes)
      if (!std::strcmp(t, type)) self->offers[offer].insert(type);
  }
  static void DataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<TImpl*>(data);
    static const zwlr_data_control_offer_v1_listener kOffer = {&TImpl::OfferType};
    {
      std::lock_guard lk(self->lock);
      self->offers[offer];
    }
    zwlr_data_control_offer_v1_add_listener(offer, &kOffer, self);
  }
  static void Selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<TImpl*>(data);
    std::lock_guard lk(self->lock);
    // Offers other than the new selection are of no more use.
    for (auto it = self->offers.begin(); it != self->offers.end();) {
      if (it->first != offer) {
        zwlr_data_control_offer_v1_destroy(it->first);
        it = self->offers.erase(it);
      } else {
        ++it;
      }
    }
    self->selection = offer;
    // Another program's: ours is cancelled before the new selection is announced.
    if (offer && !self->source && self->onChange) self->onChange();
  }
  static void Finished(void* data, zwlr_data_control_device_v1*) {
    auto* self = static_cast<TImpl*>(data);
    std::lock_guard lk(self->lock);
    self->selection = nullptr;
  }

  static void Send(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
    auto* self = static_cast<TImpl*>(data);
    std::string text;
    {
      std::lock_guard lk(self->lock);
      text = self->offered;
    }
    // Blocking writes: the reader is another program reading the pipe to its end.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    WriteAll(fd, text);
    ::close(fd);
  }
  static void Cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* self = static_cast<TImpl*>(data);
    std::lock_guard lk(self->lock);
    if (self->source == source) {
      self->source = nullptr;
      self->offered.clear();
    }
    zwlr_data_control_source_v1_destroy(source);
  }

  void Run() {
    for (;;) {
      {
        std::lock_guard lk(lock);
        if (stop) return;
      }
      while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
      wl_display_flush(display);
      pollfd p[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
      ::poll(p, 2, 1000);
      if (p[0].revents & POLLIN) {
        if (wl_display_read_events(display) < 0) return;  // the compositor went away
      } else {
        wl_display_cancel_read(display);
      }
      if (p[0].revents & (POLLERR | POLLHUP)) return;
      wl_display_dispatch_pending(display);
    }
  }
};

TWaylandClipboard::TWaylandClipboard(const std::string& displayName) : F(std::make_unique<TImpl>()) {
  std::string name;
  F->display = ConnectWaylandDisplay(displayName, "for the clipboard", name);
  F->registry = wl_display_get_registry(F->display);
  static const wl_registry_listener kRegistry = {&TImpl::Global, &TImpl::GlobalRemove};
  wl_registry_add_listener(F->registry, &kRegistry, F.get());
  wl_display_roundtrip(F->display);
  if (!F->seat || !F->manager)
    throw Exception("The Wayland compositor of \"" + name +
                    "\" offers no data control (wlroots' protocol): the clipboard is not shared.");
  F->device = zwlr_data_control_manager_v1_get_data_device(F->manager, F->seat);
  static const zwlr_data_control_device_v1_listener kDevice = {&TImpl::DataOffer, &TImpl::Selection,
                                                               &TImpl::Finished};
  zwlr_data_control_device_v1_add_listener(F->device, &kDevice, F.get());
  wl_display_roundtrip(F->display);  // the current selection
  F->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  F->thread = std::thread([this] { F->Run(); });
}

TWaylandClipboard::~TWaylandClipboard() = default;

std::vector<TClipboardBlock> TWaylandClipboard::Read() {
  std::string type;
  zwlr_data_control_offer_v1* offer = nullptr;
  {
    std::lock_guard lk(F->lock);
    if (F->source) return F->offered.empty() ? std::vector<TClipboardBlock>{} : TextBlocks(F->offered);
    offer = F->selection;
    const auto it = F->offers.find(offer);
    if (!offer || it == F->offers.end()) return {};
    for (const char* t : kTextTypes)
      if (it->second.count(t)) {
        type = t;
        break;
      }
    if (type.empty()) return {};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    zwlr_data_control_offer_v1_receive(offer, type.c_str(), fds[1]);
    wl_display_flush(F->display);
    ::close(fds[1]);
    // The owner writes and closes its end: read until then, or a time-out.
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    F->lock.unlock();
    char buf[65536];
    bool complete = false;
    while (std::chrono::steady_clock::now() < until && text.size() <= kMaxText) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) {
        complete = n == 0;
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
    F->lock.lock();
    ::close(fds[0]);
    if (!complete || text.empty() || text.size() > kMaxText) return {};
    return TextBlocks(text);
  }
}

void TWaylandClipboard::Write(const std::vector<TClipboardBlock>& blocks) {
  std::string utf8;
  const bool hasText = BlocksText(blocks, utf8) && !utf8.empty() && utf8.size() <= kMaxText;
  std::lock_guard lk(F->lock);
  if (F->source) {
    zwlr_data_control_source_v1_destroy(F->source);
    F->source = nullptr;
  }
  F->offered.clear();
  if (!hasText) {
    zwlr_data_control_device_v1_set_selection(F->device, nullptr);
  } else {
    static const zwlr_data_control_source_v1_listener kSource = {&TImpl::Send, &TImpl::Cancelled};
    F->source = zwlr_data_control_manager_v1_create_data_source(F->manager);
    zwlr_data_control_source_v1_add_listener(F->source, &kSource, F.get());
    for (const char* t : kTextTypes) zwlr_data_control_source_v1_offer(F->source, t);
    F->offered = utf8;
    zwlr_data_control_device_v1_set_selection(F->device, F->source);
  }
  wl_display_flush(F->display);
}

void TWaylandClipboard::SetOnChange(std::function<void()> onChange) {
  std::lock_guard lk(F->lock);
  F->onChange = std::move(onChange);
}

}  // namespace zorvex
