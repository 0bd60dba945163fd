#!/usr/bin/env bash
# Prepares what a throwaway vsftpd needs on this machine (run as root; safe to repeat):
# the system account the FTP server logs Loftwing in with, and a PAM service of its own
# that checks that account's password and nothing else. The two removal forms take them
# away again, for whoever made them and knows they were not there before (the demo).
#   vsftpd-account.sh USER PASSWORD
#   vsftpd-account.sh --remove-account USER
#   vsftpd-account.sh --remove-pam
set -euo pipefail
pam=/etc/pam.d/loftwing-vsftpd
mode=create
case ${1:-} in
  --remove-account) mode=remove-account; user=${2:?user} ;;
  --remove-pam) mode=remove-pam ;;
  *) user=${1:?user}; password=${2:?password} ;;
esac

# Several test programs may start servers at once; one at a time touches the account files.
lock_dir=/run/lock
[[ -d $lock_dir && -w $lock_dir ]] || lock_dir=/tmp
exec 9>"$lock_dir/loftwing-vsftpd-account.lock"
flock 9

case $mode in
  remove-account)
    if id -u "$user" >/dev/null 2>&1; then userdel "$user"; fi
    exit 0 ;;
  remove-pam)
    rm -f "$pam"
    exit 0 ;;
esac

if ! id -u "$user" >/dev/null 2>&1; then
  useradd -M -d / -s /usr/sbin/nologin "$user"
fi
# Only rewrite the password when it differs, so repeated starts leave /etc/shadow alone.
if ! /usr/bin/python3 - "$user" "$password" <<'PY' 2>/dev/null; then
import crypt, spwd, sys
entry = spwd.getspnam(sys.argv[1]).sp_pwdp
sys.exit(0 if entry and crypt.crypt(sys.argv[2], entry) == entry else 1)
PY
  printf '%s:%s\n' "$user" "$password" | chpasswd
fi

wanted=$'auth required pam_unix.so nodelay\naccount required pam_unix.so'
if [[ ! -f $pam || $(cat "$pam") != "$wanted" ]]; then
  # Replaced in one step: a server logging someone in meanwhile never reads a half-written file.
  printf '%s\n' "$wanted" > "$pam.tmp.$$"
  mv -f "$pam.tmp.$$" "$pam"
fi
