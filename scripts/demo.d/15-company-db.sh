# Sourced by scripts/demo.sh after the database part: the company tables with one demo
# account, and this machine registered for it, so that the demo signs in.
demo_user=demo
demo_password=demo1234
demo_mac=$("$BUILD/bin/loftwing-mac" || true)
mariadb --no-defaults --socket="$db_dir/sock" -uroot vu_zerudav <<SQL
CREATE TABLE IF NOT EXISTS user (
  id VARCHAR(40) NOT NULL PRIMARY KEY,
  password2 VARCHAR(40) NOT NULL,
  hidden INT NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS user_mac (
  no INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  user_id VARCHAR(40) NOT NULL,
  mac_addr VARCHAR(20) NOT NULL,
  block INT NOT NULL DEFAULT 0
);
GRANT SELECT ON vu_zerudav.* TO 'vu_zerudav'@'127.0.0.1';
INSERT INTO user VALUES ('$demo_user', SHA1('$demo_password'), 0);
INSERT INTO user_mac (user_id, mac_addr, block) VALUES ('$demo_user', '$demo_mac', 0);
SQL
echo "demo sign-in: this PC (MAC '${demo_mac}') is registered for '$demo_user'; password: $demo_password"
