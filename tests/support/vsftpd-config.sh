#!/usr/bin/env bash
# Writes the configuration of a throwaway vsftpd that serves FOLDER/root on 127.0.0.1:PORT
# to the FTP account (see vsftpd-account.sh), passive and active, logging every command to
# FOLDER/vsftpd.log. Prints the configuration file's path.
#   vsftpd-config.sh FOLDER PORT
set -euo pipefail
mkdir -p "${1:?folder}"
folder=$(cd "$1" && pwd)
port=${2:?port}
mkdir -p "$folder/root" "$folder/empty"
chmod 755 "$folder" "$folder/root" "$folder/empty"
cat > "$folder/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$folder/root
chroot_local_user=YES
allow_writeable_chroot=YES
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$((port + 1))
pasv_max_port=$((port + 40 > 65535 ? 65535 : port + 40))
port_enable=YES
connect_from_port_20=NO
secure_chroot_dir=$folder/empty
pam_service_name=loftwing-vsftpd
delay_failed_login=0
log_ftp_protocol=YES
xferlog_enable=YES
vsftpd_log_file=$folder/vsftpd.log
seccomp_sandbox=NO
CONF
echo "$folder/vsftpd.conf"
