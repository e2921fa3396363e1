#!/usr/bin/env bash
# `cmake --install` into a staging folder: the programs, the man pages, the desktop
# entries with their icons and the systemd user unit are where the desktop, man and
# systemd look for them, and each passes its own checker.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr > "$stage/install.log"
root="$stage/usr"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for f in bin/mailfilter bin/popupshield bin/vantrel-reg \
         share/man/man1/mailfilter.1 share/man/man1/popupshield.1 share/man/man1/vantrel-reg.1 \
         share/applications/mailfilter.desktop share/applications/popupshield.desktop \
         share/icons/hicolor/scalable/apps/mailfilter.svg \
         share/icons/hicolor/scalable/apps/popupshield.svg \
         share/icons/hicolor/16x16/apps/mailfilter.png share/icons/hicolor/32x32/apps/mailfilter.png \
         lib/systemd/user/mailfilter.service; do
  [ -f "$root/$f" ] || fail "$f is not installed"
done

# Each man page renders without a warning and names the commands it documents.
for page in mailfilter popupshield vantrel-reg; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "man $page: $out"
done
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/share/man/man1/mailfilter.1" 2>/dev/null)
for word in "check-now" "service" "senders" "sign-in" "EXIT STATUS" "systemctl --user enable --now mailfilter"; do
  grep -qF -- "$word" <<<"$text" || fail "mailfilter(1) does not mention $word"
done

# The desktop entries start the installed programs by name, with installed icons.
for app in mailfilter popupshield; do
  entry="$root/share/applications/$app.desktop"
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $app: $out"
  grep -qx "Exec=$app" "$entry" || fail "$app.desktop does not run $app"
  grep -qx "Icon=$app" "$entry" || fail "$app.desktop does not name the icon $app"
done

# The unit runs the installed program; systemd's own checker finds nothing to say.
unit="$root/lib/systemd/user/mailfilter.service"
grep -qx "ExecStart=/usr/bin/mailfilter service" "$unit" || fail "the unit does not run /usr/bin/mailfilter service: $(grep ExecStart "$unit")"
if command -v systemd-analyze > /dev/null; then
  # verify checks that the program exists, so it is pointed at the staged one.
  mkdir -p "$stage/check"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/bin/|" "$unit" > "$stage/check/mailfilter.service"
  if ! out=$(systemd-analyze verify --man=no "$stage/check/mailfilter.service" 2>&1) || [ -n "$out" ]; then
    fail "systemd-analyze: $out"
  fi
else
  echo "SKIP: systemd-analyze is not installed; the unit file was not verified"
fi
exit $failed
