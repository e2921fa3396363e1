#include "platform/x11/watched_window_titles.h"

#include <cstdlib>

#include "platform/x11/title_text.h"

namespace platform::x11 {
namespace {

// On the root: windows coming and going (bare server) and the window manager's client
// list changing (under a manager, whose frames are the root's children).
constexpr uint32_t kRootEvents =
    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr uint32_t kClientEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr uint32_t kFrameEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

}  // namespace

WatchedWindowTitles::WatchedWindowTitles(std::unique_ptr<XcbSession> session)
    : session_(std::move(session)) {
  session_->SelectEvents(session_->Root(), kRootEvents);
  xcb_flush(session_->Connection());
}

std::optional<TitledWindow> WatchedWindowTitles::FindTitleContaining(std::string_view needle,
                                                                     size_t maxChars) {
  Update();
  if (needle != needle_ || maxChars != maxChars_) {
    needle_ = needle;
    maxChars_ = maxChars;
    for (Entry& entry : entries_) entry.matches = -1;
  }
  for (Entry& entry : entries_) {
    if (entry.matches < 0) {
      entry.matches = FirstChars(entry.title, maxChars_).find(needle_) != std::string::npos;
    }
    if (entry.matches == 1) return TitledWindow{entry.id, FirstChars(entry.title, maxChars_)};
  }
  return std::nullopt;
}

std::vector<TitledWindow> WatchedWindowTitles::Windows() {
  Update();
  std::vector<TitledWindow> windows;
  windows.reserve(entries_.size());
  for (const Entry& entry : entries_) windows.push_back({entry.id, entry.title});
  return windows;
}

bool WatchedWindowTitles::SetTitle(WindowId window, const std::string& utf8) {
  const bool ok = session_->SetTitle(window, utf8);
  // The change notice arrives later; until then the table must not offer the old title
  // again, or a counted window would be counted twice.
  if (Entry* entry = Find(window); ok && entry != nullptr) {
    entry->title = utf8;
    entry->matches = -1;
  }
  return ok;
}

bool WatchedWindowTitles::UnmarkTitle(WindowId window, std::string_view marker, size_t maxChars) {
  const bool ok = session_->UnmarkTitle(window, marker, maxChars);
  // As in SetTitle: the table shows the change before the server's notice of it comes.
  if (Entry* entry = Find(window); ok && entry != nullptr) {
    const std::string cut = FirstChars(entry->title, maxChars);
    if (cut.find(marker) != std::string::npos) {
      entry->title = WithoutFirstChars(cut, CharCount(marker));
      entry->matches = -1;
    }
  }
  return ok;
}

bool WatchedWindowTitles::Lost() const { return session_->Broken(); }

int WatchedWindowTitles::ChangeDescriptor() const {
  return xcb_get_file_descriptor(session_->Connection());
}

void WatchedWindowTitles::Update() {
  // Requests made while applying changes read further events into XCB's queue, where
  // the descriptor no longer shows them; so go on until a pass finds nothing to do.
  for (bool busy = true; busy;) {
    if (session_->Broken()) {
      entries_.clear();
      return;
    }
    busy = TakeEvents();
    if (listStale_) {
      RebuildList();
      busy = true;
    }
    if (!titlesStale_.empty()) {
      RefreshTitles(titlesStale_);
      titlesStale_.clear();
      busy = true;
    }
  }
}

bool WatchedWindowTitles::TakeEvents() {
  bool any = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(session_->Connection())) {
    HandleEvent(event);
    std::free(event);
    any = true;
  }
  return any;
}

void WatchedWindowTitles::HandleEvent(const xcb_generic_event_t* event) {
  switch (event->response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      const Atoms& atoms = session_->AtomsOf();
      if (notify->window == session_->Root()) {
        if (notify->atom == atoms.netClientList || notify->atom == atoms.netSupportingWmCheck) {
          listStale_ = true;
        }
      } else if (notify->atom == atoms.wmState) {
        listStale_ = true;  // a client inside a frame became managed, or stopped being
      } else if (notify->atom == atoms.netWmName || notify->atom == XCB_ATOM_WM_NAME) {
        // Only the two title atoms: a window manager answers a rename with its own
        // _NET_WM_VISIBLE_NAME change on the same window.
        titlesStale_.insert(notify->window);
      }
      break;
    }
    case XCB_CREATE_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:  // a restack changes the order of the root's children
    case XCB_CIRCULATE_NOTIFY:
      listStale_ = true;
      break;
    default:  // errors for windows that vanished before a request reached them
      break;
  }
}

void WatchedWindowTitles::RebuildList() {
  listStale_ = false;
  std::vector<xcb_window_t> frames;
  const std::vector<xcb_window_t> ids = session_->TopLevelWindows(&frames);
  // A frame reports the client it takes in and maps (SubstructureNotify), so a client
  // that a manager without a client list frames is found once it shows.
  for (xcb_window_t frame : frames) {
    if (frames_.insert(frame).second) session_->SelectEvents(frame, kFrameEvents);
  }
  std::vector<Entry> rebuilt;
  rebuilt.reserve(ids.size());
  std::set<xcb_window_t> fresh;
  for (xcb_window_t id : ids) {
    if (Entry* known = Find(id)) {
      rebuilt.push_back(std::move(*known));
    } else {
      // Events are selected before the title is read, so a rename in between is
      // either in the reply or reported afterwards.
      session_->SelectEvents(id, kClientEvents);
      rebuilt.push_back(Entry{id, std::string()});
      fresh.insert(id);
    }
  }
  entries_ = std::move(rebuilt);
  if (!fresh.empty()) RefreshTitles(fresh);
}

void WatchedWindowTitles::RefreshTitles(const std::set<xcb_window_t>& windows) {
  std::vector<xcb_window_t> known;
  for (xcb_window_t id : windows) {
    if (Find(id) != nullptr) known.push_back(id);
  }
  std::vector<std::string> titles = session_->Titles(known);
  for (size_t i = 0; i < known.size(); ++i) {
    Entry* entry = Find(known[i]);
    entry->title = std::move(titles[i]);
    entry->matches = -1;
  }
}

WatchedWindowTitles::Entry* WatchedWindowTitles::Find(xcb_window_t window) {
  for (Entry& entry : entries_) {
    if (entry.id == window) return &entry;
  }
  return nullptr;
}

std::unique_ptr<WindowTitles> OpenWatchedWindowTitles(const std::string& display,
                                                      std::string* error) {
  std::unique_ptr<XcbSession> session = XcbSession::Open(display, error);
  if (!session) return nullptr;
  return std::make_unique<WatchedWindowTitles>(std::move(session));
}

}  // namespace platform::x11
