# A throw-away PostgreSQL 15 cluster with the rehabcmg extension installed,
# shared by scripts/postgres_test.sh and bench/postgres_group.sh. Source it,
# then call, in order:
#
#   pgc_init                    a work folder (mktemp) and a trap that undoes everything
#   pgc_build_library BUILD     the library and command, Release, into BUILD (its
#                               output in the work folder, shown if it fails)
#   pgc_install_library BUILD   cmake --install into a prefix in the work folder
#   pgc_install_extension       postgres/ built with PGXS against that prefix, make install
#   pgc_start [SETTING=VALUE..] initdb and a server on a Unix socket in the work folder
#
# After pgc_start, PGHOST, PGPORT and PGUSER point psql and pg_regress at the
# server. pgc_cleanup (run by the trap on any exit) stops the server, runs
# make uninstall for the extension and removes the work folder.
#
# As root, the server and initdb run as the unprivileged `postgres` user
# (the server refuses root), and everything they read is copied into the work
# folder, which that user can read. The extension goes into the system's
# PostgreSQL folders (make install), and out again at the end.

PGC_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PGC_BINDIR=$(pg_config --bindir)
PGC_WORK=""
PGC_EXT_INSTALLED=0
PGC_SERVER_STARTED=0

pgc_log() { echo "== $*" >&2; }

# Runs a command as the user the server runs as, from the work folder (the
# current folder, such as a clone under /root, may be closed to that user).
pgc_as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$PGC_WORK" && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

pgc_cleanup() {
  local status=$?
  set +e
  if [ "$PGC_SERVER_STARTED" -eq 1 ] && [ -f "$PGC_WORK/data/postmaster.pid" ]; then
    pgc_as_server "$PGC_BINDIR/pg_ctl" -D "$PGC_WORK/data" -m fast -w stop >/dev/null 2>&1 \
      || pgc_as_server "$PGC_BINDIR/pg_ctl" -D "$PGC_WORK/data" -m immediate -w stop >/dev/null 2>&1
  fi
  if [ "$PGC_EXT_INSTALLED" -eq 1 ]; then
    make -s -C "$PGC_WORK/src/postgres" PG_CONFIG=pg_config uninstall >/dev/null 2>&1 \
      || echo "warning: make uninstall of the rehabcmg extension failed" >&2
  fi
  if [ -n "$PGC_WORK" ] && [ -d "$PGC_WORK" ]; then
    rm -rf "$PGC_WORK"
  fi
  return $status
}

pgc_init() {
  PGC_WORK=$(mktemp -d "${TMPDIR:-/tmp}/rehabcmg-pg.XXXXXX")
  trap pgc_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # The server's user must reach the library, the sources pg_regress reads
  # and its own folders; /tmp itself is open to everyone.
  chmod 755 "$PGC_WORK"
  mkdir -p "$PGC_WORK/src"
}

pgc_build_library() {
  local build=$1
  pgc_log "building the library and command in $build (Release)"
  if ! { cmake -S "$PGC_REPO" -B "$PGC_REPO/$build" -DCMAKE_BUILD_TYPE=Release \
      -DREHABCMG_BUILD_TESTS=OFF -DREHABCMG_BUILD_BENCHMARKS=OFF \
      && cmake --build "$PGC_REPO/$build" -j2; } >"$PGC_WORK/build.log" 2>&1; then
    cat "$PGC_WORK/build.log" >&2
    return 1
  fi
}

pgc_install_library() {
  local build=$1
  PGC_PREFIX=$PGC_WORK/prefix
  cmake --install "$PGC_REPO/$build" --prefix "$PGC_PREFIX" >/dev/null
  chmod -R a+rX "$PGC_PREFIX"
}

# Builds the extension in a copy of postgres/ (with the example files its
# tests read, at the same relative paths), so the clone stays clean and
# pg_regress needs nothing outside the work folder.
pgc_install_extension() {
  cp -r "$PGC_REPO/postgres" "$PGC_WORK/src/postgres"
  mkdir -p "$PGC_WORK/src/examples"
  cp "$PGC_REPO"/examples/assessments.txt "$PGC_REPO"/examples/assessments.csv \
    "$PGC_REPO"/examples/assessment.xml "$PGC_REPO"/examples/assessment_pair.xml \
    "$PGC_REPO"/examples/mistyped_codes.csv "$PGC_WORK/src/examples/"
  rm -rf "$PGC_WORK/src/postgres"/{results,log,*.o,*.so,regression.*}
  chmod -R a+rX "$PGC_WORK/src"
  pgc_log "building the extension with PGXS against $PGC_PREFIX"
  PKG_CONFIG_PATH=$PGC_PREFIX/lib/pkgconfig make -s -C "$PGC_WORK/src/postgres" PG_CONFIG=pg_config >/dev/null
  PGC_EXT_INSTALLED=1
  PKG_CONFIG_PATH=$PGC_PREFIX/lib/pkgconfig make -s -C "$PGC_WORK/src/postgres" PG_CONFIG=pg_config install >/dev/null
}

# initdb and start a server that listens only on a Unix socket in the work
# folder (no TCP port is opened, so the port number only names the socket and
# cannot clash with another server). Extra settings, NAME=VALUE, are added to
# postgresql.conf.
pgc_start() {
  local settings=("listen_addresses=" "unix_socket_directories=$PGC_WORK/socket"
    "log_line_prefix=%m [%p] " "fsync=off" "synchronous_commit=off" "log_min_error_statement=panic" "$@")
  local setting
  PGPORT=$((20000 + RANDOM % 20000))
  install -d -m 700 -o "$(pgc_owner)" "$PGC_WORK/data"
  install -d -m 755 -o "$(pgc_owner)" "$PGC_WORK/socket"
  install -m 644 -o "$(pgc_owner)" /dev/null "$PGC_WORK/server.log"
  pgc_log "initdb and start a server on socket $PGC_WORK/socket, port $PGPORT"
  pgc_as_server "$PGC_BINDIR/initdb" -D "$PGC_WORK/data" -U postgres --auth=trust \
    --encoding=UTF8 --locale=C --no-sync >/dev/null
  PGC_SERVER_STARTED=1
  settings+=("port=$PGPORT")
  for setting in "${settings[@]}"; do
    printf "%s = '%s'\n" "${setting%%=*}" "${setting#*=}" >>"$PGC_WORK/data/postgresql.conf"
  done
  pgc_as_server "$PGC_BINDIR/pg_ctl" -D "$PGC_WORK/data" -l "$PGC_WORK/server.log" -w start >/dev/null
  PGHOST=$PGC_WORK/socket
  PGUSER=postgres
  export PGHOST PGPORT PGUSER
  unset PGDATABASE PGPASSWORD PGOPTIONS PGCLIENTENCODING
}

pgc_owner() {
  if [ "$(id -u)" -eq 0 ]; then echo postgres; else id -un; fi
}

# psql on a database, quiet, stopping at the first error.
pgc_psql() {
  "$PGC_BINDIR/psql" -X -q -v ON_ERROR_STOP=1 "$@"
}
