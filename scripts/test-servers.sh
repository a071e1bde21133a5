#!/usr/bin/env bash
# Starts (or stops) the database servers the ODBC tests talk to: one PostgreSQL
# and one MariaDB server, both listening on 127.0.0.1 only, on free ports, with
# their data, sockets and logs in build/test-servers/. Nothing of the system's
# own configuration is touched: the ODBC driver list the tests use is a private
# odbcinst.ini in that directory.
#
#   scripts/test-servers.sh start   # writes build/test-servers.env
#   scripts/test-servers.sh stop    # stops what start started, by PID
#
# build/test-servers.env exports:
#   QM_TEST_PG_CONNSTR       connection string of the PostgreSQL test database
#   QM_TEST_MARIADB_CONNSTR  connection string of the MariaDB test database
#   QM_TEST_SQLITE_DRIVER    the SQLite ODBC driver's name
#   ODBCSYSINI, ODBCINI      the private driver list and data sources
# A server that cannot start is left out of the file (its tests then skip and
# say why); the script still succeeds so that the rest of the suite runs.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
base="$top/build/test-servers"
envfile="$top/build/test-servers.env"
db=quillmoss_test
user=quillmoss
password=quillmoss_pw

log() { echo "test-servers: $*" >&2; }

free_port() {
  python3 - <<'EOF'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

find_pg_bin() {
  local d
  for d in /usr/lib/postgresql/*/bin; do
    if [ -x "$d/initdb" ]; then echo "$d"; return 0; fi
  done
  return 1
}

start_pg() {
  local bin port dir="$base/pg"
  bin=$(find_pg_bin) || { log "PostgreSQL is not installed"; return 1; }
  id postgres >/dev/null 2>&1 || { log "no postgres account"; return 1; }
  port=$(free_port)
  mkdir -p "$dir/sock"
  printf '%s\n' "$password" >"$dir/pwfile"
  chown -R postgres: "$dir"
  chmod 700 "$dir/sock"
  local as=(runuser -u postgres --)
  if [ "$(id -u)" -ne 0 ]; then as=(); fi
  "${as[@]}" "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir/pwfile" \
      --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 \
      >"$dir/initdb.log" 2>&1 || { log "initdb failed, see $dir/initdb.log"; return 1; }
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/sock -c fsync=off" start \
      >/dev/null 2>&1 || { log "PostgreSQL did not start, see $dir/server.log"; return 1; }
  head -1 "$dir/data/postmaster.pid" >"$dir/pid"
  "${as[@]}" "$bin/psql" -q -h "$dir/sock" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 <<EOF >/dev/null || { log "PostgreSQL setup failed"; return 1; }
CREATE ROLE $user LOGIN PASSWORD '$password';
CREATE DATABASE $db OWNER $user ENCODING 'UTF8';
EOF
  echo "export QM_TEST_PG_CONNSTR='DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=$port;DATABASE=$db;UID=$user;PWD=$password'" >>"$envfile.tmp"
  echo "export QM_TEST_PG_PORT=$port" >>"$envfile.tmp"
  echo "export QM_TEST_PG_DATADIR='$dir/data'" >>"$envfile.tmp"
  log "PostgreSQL on 127.0.0.1:$port"
}

start_mariadb() {
  local port dir="$base/mariadb"
  command -v mariadbd >/dev/null 2>&1 || [ -x /usr/sbin/mariadbd ] || { log "MariaDB is not installed"; return 1; }
  local server=/usr/sbin/mariadbd
  command -v mariadbd >/dev/null 2>&1 && server=$(command -v mariadbd)
  id mysql >/dev/null 2>&1 || { log "no mysql account"; return 1; }
  port=$(free_port)
  mkdir -p "$dir/data" "$dir/sock"
  chown -R mysql: "$dir"
  mariadb-install-db --no-defaults --datadir="$dir/data" --user=mysql \
      --auth-root-authentication-method=socket --skip-test-db \
      >"$dir/install.log" 2>&1 || { log "mariadb-install-db failed, see $dir/install.log"; return 1; }
  "$server" --no-defaults --datadir="$dir/data" --user=mysql --bind-address=127.0.0.1 \
      --port="$port" --socket="$dir/sock/mysqld.sock" --pid-file="$dir/mysqld.pid" \
      --log-error="$dir/server.log" --skip-name-resolve --character-set-server=utf8mb4 \
      --innodb-flush-log-at-trx-commit=0 >/dev/null 2>&1 &
  echo $! >"$dir/pid"
  local i
  for i in $(seq 1 120); do
    if mariadb --no-defaults --socket="$dir/sock/mysqld.sock" -uroot -e 'SELECT 1' >/dev/null 2>&1; then break; fi
    if ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then log "MariaDB did not start, see $dir/server.log"; return 1; fi
    sleep 0.5
  done
  mariadb --no-defaults --socket="$dir/sock/mysqld.sock" -uroot <<EOF || { log "MariaDB setup failed"; return 1; }
CREATE DATABASE $db CHARACTER SET utf8mb4;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL ON $db.* TO '$user'@'127.0.0.1';
GRANT ALL ON $db.* TO '$user'@'localhost';
EOF
  echo "export QM_TEST_MARIADB_CONNSTR='DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=$port;DATABASE=$db;UID=$user;PWD=$password;CHARSET=utf8mb4'" >>"$envfile.tmp"
  echo "export QM_TEST_MARIADB_PID=$(cat "$dir/pid")" >>"$envfile.tmp"
  log "MariaDB on 127.0.0.1:$port"
}

# A private driver list: the system's drivers by full path plus the project's
# own test driver, so tests never depend on (or edit) /etc/odbcinst.ini.
write_odbc_config() {
  local dir="$base/odbc" lib=/usr/lib/x86_64-linux-gnu/odbc
  [ -d "$lib" ] || lib=$(dirname "$(find /usr/lib -name psqlodbcw.so 2>/dev/null | head -1)")
  mkdir -p "$dir"
  {
    printf '[PostgreSQL Unicode]\nDriver=%s/psqlodbcw.so\n\n' "$lib"
    printf '[MariaDB Unicode]\nDriver=%s/libmaodbc.so\n\n' "$lib"
    printf '[SQLite3]\nDriver=%s/libsqlite3odbc.so\n\n' "$lib"
    local drv
    drv=$(find "$top/build/tools" -name 'libqm_odbc_test_driver.so' 2>/dev/null | head -1)
    if [ -n "$drv" ]; then printf '[Quillmoss Test]\nDriver=%s\n\n' "$drv"; fi
  } >"$dir/odbcinst.ini"
  : >"$dir/odbc.ini"
  {
    echo "export ODBCSYSINI='$dir'"
    echo "export ODBCINSTINI=odbcinst.ini"
    echo "export ODBCINI='$dir/odbc.ini'"
    echo "export QM_TEST_SQLITE_DRIVER='SQLite3'"
  } >>"$envfile.tmp"
}

stop_all() {
  local dir pid
  dir="$base/pg"
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    local bin; bin=$(find_pg_bin)
    if [ -n "$bin" ] && [ -d "$dir/data" ]; then
      if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || kill "$pid" 2>/dev/null
      else
        "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || kill "$pid" 2>/dev/null
      fi
    fi
    rm -f "$dir/pid"
  fi
  dir="$base/mariadb"
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    if kill "$pid" 2>/dev/null; then
      local i
      for i in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
      kill -9 "$pid" 2>/dev/null
    fi
    rm -f "$dir/pid"
  fi
}

case "${1:-}" in
  start)
    stop_all
    rm -rf "$base"
    mkdir -p "$base"
    chmod 755 "$base"
    : >"$envfile.tmp"
    write_odbc_config
    start_pg || log "PostgreSQL tests will be skipped"
    start_mariadb || log "MariaDB tests will be skipped"
    mv "$envfile.tmp" "$envfile"
    ;;
  stop)
    stop_all
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
exit 0
