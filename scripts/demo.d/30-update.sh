# The update server: a local lighttpd serving the update folder with the revision files
# and the two sibling programs, so that every start of the demo runs the whole update
# gate (the demo program folder starts without siblings, so they are downloaded first).
UPDATE_ROOT=$DEMO/update-server
update_folder="$UPDATE_ROOT/download/자동업데이트_v1"
mkdir -p "$update_folder"
cp "$BUILD/bin/UpdateAgentV1.exe" "$BUILD/bin/swapper.exe" "$update_folder/"
cp "$BUILD/update-server/UpdateAgentV1_lastver.txt" \
   "$BUILD/update-server/loftwing_lastver.txt" "$update_folder/"

update_port=$(demo_free_port)
cat > "$DEMO/lighttpd.conf" <<CONF
server.document-root = "$UPDATE_ROOT"
server.bind = "127.0.0.1"
server.port = $update_port
server.errorlog = "$DEMO/lighttpd-error.log"
mimetype.assign = (".txt" => "text/plain", "" => "application/octet-stream")
CONF
lighttpd -D -f "$DEMO/lighttpd.conf" &
demo_background $!
demo_wait_port "$update_port" "update server"
demo_config update_url "http://127.0.0.1:$update_port"
echo "update server: http://127.0.0.1:$update_port/download/자동업데이트_v1/"
