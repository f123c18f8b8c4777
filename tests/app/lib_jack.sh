# JACK helpers of the live-output tests, sourced after lib.sh: a dummy server of the test's own
# (named after this test and build, so it never meets a user's server or another test's), stopped
# when the test ends, and waiting for a client's port to appear. libjack is told never to start a server by itself.
export JACK_NO_START_SERVER=1
jack_pid=
jack_cleanup() {
  if [ -n "$jack_pid" ]; then
    kill "$jack_pid" 2>/dev/null
    wait "$jack_pid" 2>/dev/null
    # the semaphores a server leaves behind for clients that were still there when it stopped
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
  fi
  jack_pid=
}
# Players and recorders that a failed check left running must not outlive the test.
trap 'pkill -P $$ -f "zavcli play|jack_record" 2>/dev/null; sleep 0.2; jack_cleanup; cleanup' EXIT

# Starts `jackd -d dummy` at PERIOD frames (RATE, default 44100) under a name of its own, which
# JACK_DEFAULT_SERVER then names for every client of the test; waits until it answers. The server
# runs synchronously (-S): each cycle waits for every client, so a busy test machine makes the
# dummy clock late instead of losing a period between zav and the recorder; and without realtime
# scheduling (-r), which a test machine or container may not grant and a test does not need.
# JACKD_OPTS adds server options (before -d).
start_jack() { # PERIOD [RATE]
  jack_cleanup
  # The name is the same at every run of this test from this build: JACK's registry of servers has
  # a few places only, and one that a killed server left is taken back only by a server of its name.
  export JACK_DEFAULT_SERVER="zavtest_$(printf '%s' "$PWD $0" | cksum | cut -d' ' -f1)_${1}_${2:-44100}"
  jackd -n "$JACK_DEFAULT_SERVER" -r -S ${JACKD_OPTS:-} -d dummy -r "${2:-44100}" -p "$1" > "$tmp/jackd.log" 2>&1 &
  jack_pid=$!
  jack_wait -w -t 10 > /dev/null 2>&1 || fail "jackd (dummy, period $1) did not start: $(tail -3 "$tmp/jackd.log")"
}

stop_jack() { jack_cleanup; }

# Waits (up to 30 s) until PORT exists on the test's server; says what the recorder and the
# server said when it never does.
wait_port() { # PORT
  local i
  for i in $(seq 600); do
    jack_lsp 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.05
  done
  fail "port $1 never appeared (recorder: $(tail -3 "$tmp/rec.log" 2>/dev/null); server: $(tail -3 "$tmp/jackd.log" 2>/dev/null))"
}

# Connects FROM to TO, trying again for up to 5 s: a client's ports appear when it registers them,
# but JACK refuses to connect them until the client has activated.
connect_port() { # FROM TO
  local i
  for i in $(seq 100); do
    jack_connect "$1" "$2" > "$tmp/connect.log" 2>&1 && return 0
    jack_lsp -c "$1" 2>/dev/null | grep -qx "   $2" && return 0
    sleep 0.05
  done
  return 1
}
