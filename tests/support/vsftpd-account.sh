#!/usr/bin/env bash
# Prepares what a throwaway vsftpd needs on this machine (run as root; safe to repeat):
# the system account the FTP server logs Loftwing in with, and a PAM service of its own
# that checks that account's password and nothing else.
#   vsftpd-account.sh USER PASSWORD
#       the account and the service "loftwing-vsftpd", left in place (the demo and the
#       benchmark remove them with the two removal forms when they made them)
#   vsftpd-account.sh --for-process PID USER PASSWORD SERVICE
#       the account and the service SERVICE for the life of process PID: a watcher in a
#       session of its own removes both once PID has ended, however it ended (a failed
#       assertion, a crash, Ctrl+C or a kill by a time-out)
#   vsftpd-account.sh --remove USER SERVICE
#   vsftpd-account.sh --remove-account USER
#   vsftpd-account.sh --remove-pam
set -euo pipefail
script=$(readlink -f "$0")
pam=/etc/pam.d/loftwing-vsftpd
mode=create
case ${1:-} in
  --for-process) mode=for-process; pid=${2:?pid}; user=${3:?user}; password=${4:?password}
                 pam=/etc/pam.d/${5:?service} ;;
  --remove) mode=remove; user=${2:?user}; pam=/etc/pam.d/${3:?service} ;;
  --remove-account) mode=remove-account; user=${2:?user} ;;
  --remove-pam) mode=remove-pam ;;
  *) user=${1:?user}; password=${2:?password} ;;
esac
case $pam in
  /etc/pam.d/*/*|/etc/pam.d/|/etc/pam.d/.*) echo "unusable PAM service name: ${pam#/etc/pam.d/}" >&2; exit 2 ;;
esac

# Several test programs may start servers at once; one at a time touches the account files.
lock_dir=/run/lock
[[ -d $lock_dir && -w $lock_dir ]] || lock_dir=/tmp
exec 9>"$lock_dir/loftwing-vsftpd-account.lock"
flock 9

case $mode in
  remove)
    if id -u "$user" >/dev/null 2>&1; then userdel "$user"; fi
    rm -f "$pam"
    exit 0 ;;
  remove-account)
    if id -u "$user" >/dev/null 2>&1; then userdel "$user"; fi
    exit 0 ;;
  remove-pam)
    rm -f "$pam"
    exit 0 ;;
esac

if [[ $mode == for-process ]]; then
  kill -0 "$pid" 2>/dev/null || { echo "no process $pid" >&2; exit 2; }
  # The watcher is started before anything is made, so nothing made can outlive the
  # process unwatched. It runs in a session of its own (Ctrl+C in the terminal does not
  # reach it), holds none of the caller's output (a test runner waits for those to close)
  # and not the lock above.
  setsid -f bash -c 'tail --pid="$1" -s 0.2 -f /dev/null; exec bash "$0" --remove "$2" "$3"' \
    "$script" "$pid" "$user" "${pam#/etc/pam.d/}" </dev/null >/dev/null 2>&1 9>&-
fi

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
