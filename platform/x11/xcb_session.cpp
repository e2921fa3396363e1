#include "platform/x11/xcb_session.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/x11/title_text.h"

namespace platform::x11 {
namespace {

// Property lengths are in 32-bit units: 4096 bytes hold any title the shield reads
// (259 characters of at most four bytes each) with room for COMPOUND_TEXT escapes.
constexpr uint32_t kTitleUnits = 1024;
constexpr uint32_t kClientListUnits = 65536;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> Own(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

xcb_get_property_cookie_t AskProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom,
                                      xcb_atom_t type, uint32_t units) {
  return xcb_get_property(c, 0, w, atom, type, 0, units);
}

// A title property's text, or nullopt when the window has no such property (or is gone).
std::optional<std::string> TitleOfReply(xcb_get_property_reply_t* reply, const Atoms& atoms) {
  if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<size_t>(xcb_get_property_value_length(reply)));
  TextEncoding encoding = TextEncoding::Latin1;
  if (reply->type == atoms.utf8String) encoding = TextEncoding::Utf8;
  if (reply->type == atoms.compoundText) encoding = TextEncoding::CompoundText;
  return DecodeTitle(bytes, encoding);
}

}  // namespace

std::unique_ptr<XcbSession> XcbSession::Open(const std::string& display, std::string* error) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    if (error)
      *error = "cannot connect to the X display " + (display.empty() ? "$DISPLAY" : display);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  std::unique_ptr<XcbSession> session(new XcbSession(c, it.data->root));
  session->InternAtoms();
  return session;
}

XcbSession::XcbSession(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {}

XcbSession::~XcbSession() { xcb_disconnect(connection_); }

void XcbSession::InternAtoms() {
  const char* names[] = {"_NET_WM_NAME", "_NET_CLIENT_LIST", "_NET_SUPPORTING_WM_CHECK",
                         "UTF8_STRING",  "COMPOUND_TEXT",    "WM_STATE"};
  xcb_atom_t* targets[] = {&atoms_.netWmName,  &atoms_.netClientList, &atoms_.netSupportingWmCheck,
                           &atoms_.utf8String, &atoms_.compoundText,  &atoms_.wmState};
  constexpr int kCount = 6;
  xcb_intern_atom_cookie_t cookies[kCount];
  for (int i = 0; i < kCount; ++i) {
    cookies[i] = xcb_intern_atom(
        connection_, 0, static_cast<uint16_t>(std::string_view(names[i]).size()), names[i]);
  }
  for (int i = 0; i < kCount; ++i) {
    auto reply = Own(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
    if (reply) *targets[i] = reply->atom;
  }
}

std::vector<xcb_window_t> XcbSession::TopLevelWindows(std::vector<xcb_window_t>* frames) {
  if (frames) frames->clear();
  auto cookie =
      AskProperty(connection_, root_, atoms_.netClientList, XCB_ATOM_WINDOW, kClientListUnits);
  auto reply = Own(xcb_get_property_reply(connection_, cookie, nullptr));
  if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 && ManagerAlive()) {
    auto* first = static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<xcb_window_t>(first, first + count);
  }
  return ClientsUnderRoot(frames);
}

namespace {

std::optional<xcb_window_t> WindowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t atom) {
  auto reply = Own(xcb_get_property_reply(c, AskProperty(c, w, atom, XCB_ATOM_WINDOW, 1), nullptr));
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

// A manager that died leaves its _NET_CLIENT_LIST on the root, but its check window is
// gone with it.
bool XcbSession::ManagerAlive() {
  const std::optional<xcb_window_t> check =
      WindowProperty(connection_, root_, atoms_.netSupportingWmCheck);
  return check && WindowProperty(connection_, *check, atoms_.netSupportingWmCheck) == check;
}

// ICCCM: a manager puts WM_STATE on every client it manages, inside its frame; the frame
// itself never carries one. Three levels cover a frame with an inner frame.
std::vector<xcb_window_t> XcbSession::ClientsUnderRoot(std::vector<xcb_window_t>* frames) {
  constexpr int kDepth = 3;
  const std::vector<xcb_window_t> children = MappedChildrenOfRoot();
  std::vector<xcb_window_t> clients(children.size(), XCB_WINDOW_NONE);
  // One candidate list per child, searched a level at a time with one round trip each.
  std::vector<std::vector<xcb_window_t>> level(children.size());
  for (size_t i = 0; i < children.size(); ++i) level[i] = {children[i]};
  for (int depth = 0; depth < kDepth; ++depth) {
    std::vector<std::vector<xcb_get_property_cookie_t>> states(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
      for (xcb_window_t w : level[i]) {
        states[i].push_back(AskProperty(connection_, w, atoms_.wmState, atoms_.wmState, 0));
      }
    }
    for (size_t i = 0; i < children.size(); ++i) {
      for (size_t k = 0; k < states[i].size(); ++k) {
        auto reply = Own(xcb_get_property_reply(connection_, states[i][k], nullptr));
        if (clients[i] == XCB_WINDOW_NONE && reply && reply->type == atoms_.wmState) {
          clients[i] = level[i][k];
        }
      }
    }
    if (depth + 1 == kDepth) break;
    std::vector<std::vector<xcb_query_tree_cookie_t>> trees(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
      if (clients[i] != XCB_WINDOW_NONE) continue;
      for (xcb_window_t w : level[i]) trees[i].push_back(xcb_query_tree(connection_, w));
    }
    for (size_t i = 0; i < children.size(); ++i) {
      std::vector<xcb_window_t> next;
      for (xcb_query_tree_cookie_t cookie : trees[i]) {
        auto tree = Own(xcb_query_tree_reply(connection_, cookie, nullptr));
        if (!tree) continue;
        const xcb_window_t* inner = xcb_query_tree_children(tree.get());
        next.insert(next.end(), inner, inner + xcb_query_tree_children_length(tree.get()));
      }
      level[i] = std::move(next);
    }
  }
  for (size_t i = 0; i < children.size(); ++i) {
    if (clients[i] == XCB_WINDOW_NONE) {
      clients[i] = children[i];  // a bare server: the child is the client
    } else if (clients[i] != children[i] && frames) {
      frames->push_back(children[i]);
    }
  }
  return clients;
}

std::vector<xcb_window_t> XcbSession::MappedChildrenOfRoot() {
  auto tree = Own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    cookies.push_back(xcb_get_window_attributes(connection_, children[i]));
  }
  std::vector<xcb_window_t> windows;
  for (int i = 0; i < count; ++i) {
    auto attributes = Own(xcb_get_window_attributes_reply(connection_, cookies[i], nullptr));
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
        attributes->override_redirect == 0) {
      windows.push_back(children[i]);
    }
  }
  return windows;
}

std::vector<std::string> XcbSession::Titles(const std::vector<xcb_window_t>& windows) {
  // _NET_WM_NAME is asked for with any type: some tools store it as STRING, and asking
  // for UTF8_STRING would then return nothing.
  std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
  cookies.reserve(windows.size());
  for (xcb_window_t w : windows) {
    cookies.emplace_back(
        AskProperty(connection_, w, atoms_.netWmName, XCB_GET_PROPERTY_TYPE_ANY, kTitleUnits),
        AskProperty(connection_, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTitleUnits));
  }
  std::vector<std::string> titles;
  titles.reserve(windows.size());
  for (auto& [netCookie, wmCookie] : cookies) {
    auto net = Own(xcb_get_property_reply(connection_, netCookie, nullptr));
    auto wm = Own(xcb_get_property_reply(connection_, wmCookie, nullptr));
    std::optional<std::string> title = TitleOfReply(net.get(), atoms_);
    if (!title) title = TitleOfReply(wm.get(), atoms_);
    titles.push_back(title.value_or(std::string()));
  }
  return titles;
}

bool XcbSession::SetTitle(xcb_window_t window, const std::string& utf8) {
  std::string latin1;
  const bool fitsLatin1 = ToLatin1(utf8, &latin1);
  const std::string& wmBytes = fitsLatin1 ? latin1 : utf8;
  const xcb_atom_t wmType = fitsLatin1 ? xcb_atom_t{XCB_ATOM_STRING} : atoms_.utf8String;
  auto net = xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, window,
                                         atoms_.netWmName, atoms_.utf8String, 8,
                                         static_cast<uint32_t>(utf8.size()), utf8.data());
  auto wm =
      xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                                  wmType, 8, static_cast<uint32_t>(wmBytes.size()), wmBytes.data());
  auto netError = Own(xcb_request_check(connection_, net));
  auto wmError = Own(xcb_request_check(connection_, wm));
  return !netError && !wmError && !Broken();
}

namespace {

bool HoldsShift(std::string_view bytes) {
  return bytes.find('\x1b') != std::string_view::npos ||
         bytes.find('\x9b') != std::string_view::npos;
}

}  // namespace

// Each property keeps its type: a title in COMPOUND_TEXT with other character sets, or in
// Latin-1, would otherwise come back re-encoded, and one the owner never wrote would
// freeze the title bar (managers prefer _NET_WM_NAME).
bool XcbSession::UnmarkTitle(xcb_window_t window, std::string_view marker, size_t maxChars) {
  const xcb_atom_t names[] = {atoms_.netWmName, XCB_ATOM_WM_NAME};
  xcb_get_property_cookie_t cookies[2];
  for (int i = 0; i < 2; ++i) {
    cookies[i] =
        AskProperty(connection_, window, names[i], XCB_GET_PROPERTY_TYPE_ANY, kClientListUnits);
  }
  const size_t markerChars = CharCount(marker);
  std::vector<xcb_void_cookie_t> writes;
  for (int i = 0; i < 2; ++i) {
    auto reply = Own(xcb_get_property_reply(connection_, cookies[i], nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) continue;
    const std::string bytes(static_cast<const char*>(xcb_get_property_value(reply.get())),
                            static_cast<size_t>(xcb_get_property_value_length(reply.get())));
    const std::optional<std::string> text = TitleOfReply(reply.get(), atoms_);
    if (!text || FirstChars(*text, maxChars).find(marker) == std::string::npos) continue;
    xcb_atom_t type = reply->type;
    std::string rest;
    if (type == atoms_.utf8String) {
      rest = WithoutFirstChars(FirstChars(bytes, maxChars), markerChars);
    } else if (type != atoms_.compoundText || !HoldsShift(bytes)) {
      // Latin-1, or COMPOUND_TEXT that never leaves it: one byte a character.
      rest = bytes.substr(std::min(markerChars, bytes.size()), maxChars - markerChars);
    } else if (!HoldsShift(std::string_view(bytes).substr(0, markerChars))) {
      // Other character sets follow the marker: their bytes stay as they are.
      rest = bytes.substr(std::min(markerChars, bytes.size()));
    } else {
      rest = WithoutFirstChars(FirstChars(*text, maxChars), markerChars);
      type = atoms_.utf8String;
    }
    writes.push_back(xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, window,
                                                 names[i], type, 8,
                                                 static_cast<uint32_t>(rest.size()), rest.data()));
  }
  bool ok = !writes.empty();
  for (xcb_void_cookie_t write : writes) {
    if (Own(xcb_request_check(connection_, write))) ok = false;
  }
  return ok && !Broken();
}

void XcbSession::SelectEvents(xcb_window_t window, uint32_t mask) {
  // Unchecked: a window that is already gone answers with an error event, which the
  // event reader drops.
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
}

}  // namespace platform::x11
