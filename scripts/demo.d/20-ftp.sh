# Demo part: a local vsftpd standing in for the company FTP server, with the download
# area as a published site has it (archives, their "old" backup folder, version.txt and
# a version marker), and sample archives waiting in the upload folder.
# Sourced by scripts/demo.sh (see there for ROOT, DEMO, APP, DATA, demo_config,
# demo_background, demo_undo).

ftp_user=vrc1
ftp_password='rtb5!HKPwqe2'
ftp_dir=$DEMO/ftp
ftp_site=$ftp_dir/root/public_html/download/zipcode2

# The FTP account and its PAM service are system changes: made only for the demo's
# lifetime when they were not there before, and the account's password put back when it
# was.
account=$ROOT/tests/support/vsftpd-account.sh
ftp_old_hash=
if id -u "$ftp_user" >/dev/null 2>&1; then
  ftp_old_hash=$(getent shadow "$ftp_user" | cut -d: -f2)
else
  demo_undo bash "$account" --remove-account "$ftp_user"
fi
[[ -e /etc/pam.d/loftwing-vsftpd ]] || demo_undo bash "$account" --remove-pam
bash "$account" "$ftp_user" "$ftp_password"
if [[ -n $ftp_old_hash && $(getent shadow "$ftp_user" | cut -d: -f2) != "$ftp_old_hash" ]]; then
  demo_undo usermod -p "$ftp_old_hash" "$ftp_user"
fi
ftp_port=$(demo_free_port)
mkdir -p "$ftp_dir"
chmod 755 "$DEMO" "$ftp_dir"
# The server enters its folder as the FTP account; a demo folder inside a private home
# is out of its reach. Then the server works in a folder of the temporary folder, seen
# as $DEMO/ftp while the demo runs and moved there when it ends.
if ! runuser -u "$ftp_user" -- test -x "$ftp_dir"; then
  ftp_stage=$(mktemp -d /tmp/loftwing-demo-ftp.XXXXXX)
  chmod 755 "$ftp_stage"
  rmdir "$ftp_dir"
  ln -s "$ftp_stage" "$ftp_dir"
  demo_ftp_move_back() { rm -f "$1" && mv "$2" "$1"; }
  demo_undo demo_ftp_move_back "$ftp_dir" "$ftp_stage"
  ftp_dir=$ftp_stage
  ftp_site=$ftp_dir/root/public_html/download/zipcode2
fi
ftp_conf=$(bash "$ROOT/tests/support/vsftpd-config.sh" "$ftp_dir" "$ftp_port")

# Published set: two archives, their backup folder, version.txt and the version marker.
mkdir -p "$ftp_site/db/old"
/usr/bin/python3 - "$ftp_site/db" "$DATA/도로명주소/upload" <<'PY'
import os, sys, zipfile
published, upload = sys.argv[1], sys.argv[2]
for name in ("dbPost_seoul.zip", "dbPost_busan.zip"):
    for folder, version in ((published, "2016-08-01"), (upload, "2016-09-20")):
        with zipfile.ZipFile(f"{folder}/{name}", "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(name.replace(".zip", ".txt"),
                       f"road-name address sample, version {version}\n" * 2000)
            # Some megabytes that do not compress, so that the progress bars have
            # something to show.
            z.writestr("sample.bin", os.urandom(8 << 20), compress_type=zipfile.ZIP_STORED)
PY
printf '2016-08-01\r\n' > "$ftp_site/version.txt"
printf 'version marker\r\n' > "$ftp_site/ver_2016_08_01.txt"
chown -R "$ftp_user" "$ftp_dir/root/public_html"

vsftpd "$ftp_conf" > "$ftp_dir/vsftpd.out" 2>&1 &
demo_background $!
demo_wait_port "$ftp_port" "FTP server"
demo_config ftp_host "127.0.0.1:$ftp_port"
echo "FTP server: ftp://127.0.0.1:$ftp_port/ (folder $ftp_dir/root, log $ftp_dir/vsftpd.log)"
echo "Upload folder: $DATA/도로명주소/upload (type a version such as 2016-09-20, then press 업로드)"
