# Starts and stops a private Dovecot on 127.0.0.1 for the demo and the benchmarks.
# Source this file, then: dovecot_start DIR USER:PASSWORD...; dovecot_deliver DIR USER FILE;
# dovecot_stop DIR. Ports are free ones found at start: DOVECOT_POP3_PORT, DOVECOT_IMAP_PORT.

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then echo "$port"; return 0; fi
  done
  return 1
}

dovecot_start() {
  local dir=$1; shift
  mkdir -p "$dir"/{run,state,log,mail}
  chmod 755 "$dir" "$dir/mail"
  local owner group uid gid
  if [ "$(id -u)" -eq 0 ]; then
    id -u vmail >/dev/null 2>&1 || useradd --system --user-group --no-create-home \
      --home-dir /nonexistent --shell /usr/sbin/nologin vmail
    owner=vmail; group=vmail
  else
    owner=$(id -un); group=$(id -gn)
  fi
  uid=$(id -u "$owner"); gid=$(id -g "$owner")
  : > "$dir/passwd"
  local entry user pass
  for entry in "$@"; do
    user=${entry%%:*}; pass=${entry#*:}
    printf '%s:{PLAIN}%s::::::\n' "$user" "$pass" >> "$dir/passwd"
    mkdir -p "$dir/mail/$user/Maildir/"{new,cur,tmp}
    chown -R "$owner:$group" "$dir/mail/$user"; chmod -R 700 "$dir/mail/$user"
  done
  if [ "$(id -u)" -eq 0 ]; then chgrp dovecot "$dir/passwd"; fi
  chmod 640 "$dir/passwd"
  DOVECOT_POP3_PORT=$(free_port); DOVECOT_IMAP_PORT=$(free_port)
  local internal_user=dovecot internal_group=dovecot login_user=dovenull chroot=""
  if [ "$(id -u)" -ne 0 ]; then
    internal_user=$owner; internal_group=$group; login_user=$owner
    chroot="service pop3-login {
  chroot =
}
service imap-login {
  chroot =
}
service imap-urlauth-login {
  chroot =
}"
  fi
  cat > "$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
instance_name = vantrel-demo-$$
log_path = $dir/log/dovecot.log
protocols = pop3 imap
listen = 127.0.0.1
default_internal_user = $internal_user
default_internal_group = $internal_group
default_login_user = $login_user
first_valid_uid = $uid
last_valid_uid = $uid
first_valid_gid = $gid
last_valid_gid = $gid
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0 secs
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/passwd
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$dir/mail/%u
}
mail_location = maildir:~/Maildir
namespace inbox {
  inbox = yes
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $DOVECOT_POP3_PORT
  }
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $DOVECOT_IMAP_PORT
  }
}
service imap-urlauth-login {
  inet_listener imap-urlauth {
    port = 0
  }
}
service doveadm {
  inet_listener {
    port = 0
  }
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
$( [ "$(id -u)" -ne 0 ] && echo "  chroot =" )
}
$chroot
CONF
  dovecot -c "$dir/dovecot.conf" || return 1
  local port
  for port in "$DOVECOT_POP3_PORT" "$DOVECOT_IMAP_PORT"; do
    for _ in $(seq 1 100); do
      (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break
      sleep 0.1
    done
  done
  export DOVECOT_POP3_PORT DOVECOT_IMAP_PORT
}

dovecot_deliver() {
  local dir=$1 user=$2 file=$3 seq=$4
  local maildir="$dir/mail/$user/Maildir"
  local name="$(date +%s).M${seq}P$$.demo"
  cp "$file" "$maildir/tmp/$name"
  if [ "$(id -u)" -eq 0 ]; then chown vmail:vmail "$maildir/tmp/$name"; fi
  chmod 600 "$maildir/tmp/$name"
  mv "$maildir/tmp/$name" "$maildir/new/$name"
}

dovecot_stop() {
  local dir=$1 pid st
  [ -f "$dir/run/master.pid" ] || return 0
  pid=$(cat "$dir/run/master.pid")
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    st=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
    if [ -z "$st" ] || [ "$st" = Z ]; then return 0; fi
    sleep 0.1
  done
}
