# Sourced by scripts/demo.sh: a throwaway MariaDB for the demo, in $DEMO/mariadb, on a free
# loopback port, with the company database "vu_zerudav" and its account. The tables come
# with the login part of the demo.
db_dir=$DEMO/mariadb
mkdir -p "$db_dir/tmp"
db_server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
mariadb-install-db --no-defaults --datadir="$db_dir/data" --user=root --tmpdir="$db_dir/tmp" \
  --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
  --innodb-log-file-size=8M >"$db_dir/install.log" 2>&1 ||
  { cat "$db_dir/install.log" >&2; exit 1; }
db_port=$(demo_free_port)
"$db_server" --no-defaults --datadir="$db_dir/data" --user=root --tmpdir="$db_dir/tmp" --socket="$db_dir/sock" \
  --port="$db_port" --bind-address=127.0.0.1 --pid-file="$db_dir/pid" --log-error="$db_dir/err" \
  --skip-log-bin --skip-name-resolve --innodb-buffer-pool-size=64M --innodb-log-file-size=8M \
  --character-set-server=utf8mb4 >"$db_dir/out" 2>&1 &
demo_background $!
db_ready=
for _ in $(seq 1 600); do
  if mariadb-admin --no-defaults --socket="$db_dir/sock" -uroot ping >/dev/null 2>&1; then
    db_ready=1
    break
  fi
  sleep 0.1
done
[[ -n $db_ready ]] || { echo "the demo database did not start:" >&2; cat "$db_dir/err" >&2; exit 1; }

# Loftwing talks latin1 and stores the Korean code-page bytes as they are, like the
# Windows clients of the company database.
mariadb --no-defaults --socket="$db_dir/sock" -uroot <<'SQL'
CREATE DATABASE IF NOT EXISTS vu_zerudav CHARACTER SET latin1;
CREATE USER IF NOT EXISTS 'vu_zerudav'@'127.0.0.1' IDENTIFIED BY 'kwtp5390';
CREATE USER IF NOT EXISTS 'vu_zerudav'@'localhost' IDENTIFIED BY 'kwtp5390';
GRANT ALL PRIVILEGES ON vu_zerudav.* TO 'vu_zerudav'@'127.0.0.1';
GRANT ALL PRIVILEGES ON vu_zerudav.* TO 'vu_zerudav'@'localhost';
SQL
demo_config db_host "127.0.0.1:$db_port"
echo "demo database: 127.0.0.1:$db_port (socket $db_dir/sock)"
