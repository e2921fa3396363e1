#include "mailfilter/ui/autostart_entry.h"

namespace ui {
namespace {

constexpr const char* kEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Vantrel Mail Filter\n"
    "Comment=Removes spam from your POP3 and IMAP mailboxes on the server\n"
    "Exec=mailfilter\n"
    "Icon=mailfilter\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

}  // namespace

AutostartEntry::AutostartEntry()
    : platform::AutostartEntry(platform::AutostartEntry::ForProgram("mailfilter", kEntry)) {}

AutostartEntry::AutostartEntry(std::string path)
    : platform::AutostartEntry(std::move(path), kEntry) {}

}  // namespace ui
