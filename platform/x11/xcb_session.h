// One connection to an X server with the atoms the title layer needs, and the requests
// it makes. Every batch sends all its requests before reading the first reply: one round
// trip per batch instead of one per request, which is what lets a pass over fifty
// windows fit into a millisecond.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

struct Atoms {
  xcb_atom_t netWmName = XCB_ATOM_NONE;
  xcb_atom_t netClientList = XCB_ATOM_NONE;
  xcb_atom_t netSupportingWmCheck = XCB_ATOM_NONE;
  xcb_atom_t utf8String = XCB_ATOM_NONE;
  xcb_atom_t compoundText = XCB_ATOM_NONE;
  xcb_atom_t wmState = XCB_ATOM_NONE;
};

class XcbSession {
 public:
  // display empty: $DISPLAY. nullptr with *error set when no server answers.
  static std::unique_ptr<XcbSession> Open(const std::string& display, std::string* error);
  ~XcbSession();
  XcbSession(const XcbSession&) = delete;
  XcbSession& operator=(const XcbSession&) = delete;

  xcb_connection_t* Connection() const { return connection_; }
  xcb_window_t Root() const { return root_; }
  const Atoms& AtomsOf() const { return atoms_; }
  bool Broken() const { return xcb_connection_has_error(connection_) != 0; }

  // The client windows: _NET_CLIENT_LIST while the window manager that keeps it lives
  // (its _NET_SUPPORTING_WM_CHECK window still names itself), else for each mapped, not
  // override-redirect child of the root in stacking order the first window in it that
  // carries WM_STATE, or the child itself. frames, when given, receives the children
  // that stand for a client inside them.
  std::vector<xcb_window_t> TopLevelWindows(std::vector<xcb_window_t>* frames = nullptr);
  // The titles of the windows, in the same order; empty for a window that is gone.
  std::vector<std::string> Titles(const std::vector<xcb_window_t>& windows);
  // Writes _NET_WM_NAME and WM_NAME; false when the server refused either.
  bool SetTitle(xcb_window_t window, const std::string& utf8);
  // WindowTitles::UnmarkTitle.
  bool UnmarkTitle(xcb_window_t window, std::string_view marker, size_t maxChars);
  // Sets the events this connection hears from the window.
  void SelectEvents(xcb_window_t window, uint32_t mask);

 private:
  XcbSession(xcb_connection_t* connection, xcb_window_t root);
  void InternAtoms();
  std::vector<xcb_window_t> MappedChildrenOfRoot();
  bool ManagerAlive();
  std::vector<xcb_window_t> ClientsUnderRoot(std::vector<xcb_window_t>* frames);

  xcb_connection_t* connection_;
  xcb_window_t root_;
  Atoms atoms_;
};

}  // namespace platform::x11
