# The demo on a machine without a display: instead of a window nobody could see, one
# publish run through the command line, signed in with the demo password on standard
# input, with the FTP server's download folder shown before and after.
# Sourced by scripts/demo.sh after the demo environment is up and the
# demo user is in place (see there for APP; ftp_site comes from demo.d/20-ftp.sh,
# demo_password from demo.d/15-company-db.sh).

demo_show_site() {
  echo "-- $1: $ftp_site"
  (cd "$ftp_site" && find . -type f -printf '%-40p %10s bytes\n' | sort)
  printf 'version.txt: %s\n' "$(tr -d '\r' < "$ftp_site/version.txt")"
}

demo_version=2016-09-20
echo "No display to show Loftwing's windows on (xvfb-run counts as none; set"
echo "LOFTWING_DEMO_WINDOW=1 to show them there anyway). The demo publishes without a"
echo "window instead, as a scheduled job would:"
echo "  printf '%s\\n' PASSWORD | loftwing publish --password-stdin $demo_version"
demo_show_site "server before"
demo_status=0
printf '%s\n' "$demo_password" | "$APP/loftwing" publish --password-stdin "$demo_version" || demo_status=$?
echo "-- loftwing publish ended with exit status $demo_status"
demo_show_site "server after"
