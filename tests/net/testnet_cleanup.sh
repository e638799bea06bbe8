#!/usr/bin/env bash
# Checks that tests/net/testnet leaves nothing behind however a run ends, that
# it removes what a SIGKILLed run left, that it leaves a live parallel run
# alone, and that it refuses bad invocations with a clear message.
# Runs in this machine's namespace but sends nothing: every command given to
# testnet runs inside the namespaces it makes.
# usage: testnet_cleanup.sh path/to/testnet
set -u

testnet=$1
work=$(mktemp -d)
started=()
cleanup() {
  ((${#started[@]})) && kill "${started[@]}" 2>/dev/null
  wait
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Reaped or a zombie: either way it no longer runs.
running() {
  local state
  state=$(awk '{print $3}' /proc/"$1"/stat 2>/dev/null) && [[ $state != Z ]]
}

namespace_exists() {
  ip netns list | awk '{print $1}' | grep -qx "$1"
}

expect_gone() { # case namespaces...
  local case=$1 ns
  shift
  for ns in "$@"; do
    namespace_exists "$ns" && fail "$case: namespace $ns remains"
    [[ -e /etc/netns/$ns ]] && fail "$case: /etc/netns/$ns remains"
  done
}

expect_not_running() { # case pidfile...
  local case=$1 f
  shift
  for f in "$@"; do
    if [[ ! -s $f ]]; then
      fail "$case: $f was never written"
    elif running "$(cat "$f")"; then
      fail "$case: process $(cat "$f") from $f still runs"
    fi
  done
}

wait_for_file() {
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

# The command writes the names testnet gave it, so each case knows what to
# look for without parsing testnet's messages.
record_names='echo $QRA_NETNS_PC $QRA_NETNS_LAN $QRA_NETNS_LAN2 > "$W/names"'
export W

# --- exit status is the command's, namespaces go with it ---
for case in "false:1" "exit 7:7" "true:0"; do
  cmd=${case%:*} want=${case##*:}
  W=$work/status-$want
  mkdir "$W"
  "$testnet" --lan2 -- sh -c "$record_names; $cmd" 2>/dev/null
  rc=$?
  ((rc == want)) || fail "'$cmd': exit status $rc, want $want"
  [[ -s $W/names ]] || fail "'$cmd': command did not run"
  expect_gone "'$cmd'" $(cat "$W/names" 2>/dev/null)
done

# --- processes left in lan and lan2 are killed, even one ignoring TERM ---
W=$work/leftover
mkdir "$W"
"$testnet" --lan2 -- sh -c "$record_names"'
  ip netns exec "$QRA_NETNS_LAN" sh -c '\''trap "" TERM; echo $$ > "$W/lan"; while :; do sleep 1; done'\'' &
  ip netns exec "$QRA_NETNS_LAN2" sh -c '\''echo $$ > "$W/lan2"; exec sleep 60'\'' &
  while [ ! -s "$W/lan" ] || [ ! -s "$W/lan2" ]; do sleep 0.05; done' 2>/dev/null
rc=$?
((rc == 0)) || fail "leftover processes: exit status $rc, want 0"
expect_gone "leftover processes" $(cat "$W/names" 2>/dev/null)
expect_not_running "leftover processes" "$W/lan" "$W/lan2"

# --- TERM, HUP and INT to testnet end the run and remove everything ---
for sig in TERM:143 HUP:129 INT:130; do
  name=${sig%:*} want=${sig##*:}
  W=$work/signal-$name
  mkdir "$W"
  # A background job of this script would start with INT ignored.
  env --default-signal=INT "$testnet" -- sh -c "$record_names"'; echo $$ > "$W/cmd"; sleep 60' 2>/dev/null &
  pid=$!
  started+=("$pid")
  if ! wait_for_file "$W/cmd"; then
    fail "$name: command did not start"
    continue
  fi
  kill -s "$name" "$pid"
  wait "$pid" 2>/dev/null
  rc=$?
  ((rc == want)) || fail "$name: exit status $rc, want $want"
  expect_gone "$name" $(cat "$W/names")
  expect_not_running "$name" "$W/cmd"
done

# --- a SIGKILLed run's namespaces are removed by the next run ---
# Another run started in between may remove them first, so only the state
# after our next run is checked.
W=$work/killed
mkdir "$W"
"$testnet" --lan2 -- sh -c "$record_names"'; echo $$ > "$W/cmd"; exec sleep 60' 2>/dev/null &
pid=$!
started+=("$pid")
if wait_for_file "$W/cmd"; then
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  "$testnet" -- true 2>/dev/null || fail "run after SIGKILL failed"
  expect_gone "after SIGKILL" $(cat "$W/names")
  expect_not_running "after SIGKILL" "$W/cmd"
else
  fail "SIGKILL: command did not start"
fi

# --- a run does not touch the namespaces of a live parallel run ---
W=$work/parallel
mkdir "$W"
"$testnet" -- sh -c "$record_names"'
  while [ ! -e "$W/go" ]; do sleep 0.05; done
  ping -c 1 -W 2 "$QRA_LAN_IP" > /dev/null' 2>/dev/null &
pid=$!
started+=("$pid")
if wait_for_file "$W/names"; then
  "$testnet" -- true 2>/dev/null || fail "parallel: second run failed"
  for ns in $(cat "$W/names"); do
    namespace_exists "$ns" || fail "parallel: second run removed $ns of the first"
  done
  touch "$W/go"
  wait "$pid" || fail "parallel: first run could not reach its lan after the second run"
  expect_gone "parallel" $(cat "$W/names")
else
  fail "parallel: first run did not start"
fi

# --- bad invocations: clear message, status 125, nothing runs ---
bad_cases=(
  "no command|no command given|--"
  "no --|no command given|--lan2"
  "unknown option|unknown argument '--lan3'|--lan3 -- true"
  "subnet out of range|--subnet '192.168.256' is not A.B.C|--subnet 192.168.256 -- true"
  "subnet with four octets|--subnet2 '10.0.0.0' is not A.B.C|--subnet2 10.0.0.0 -- true"
  "subnet missing value|--subnet needs a value|--subnet"
  "same subnets|must differ|--lan2 --subnet 10.1.2 --subnet2 10.1.2 -- true"
)
for c in "${bad_cases[@]}"; do
  IFS='|' read -r what message args <<<"$c"
  err=$("$testnet" $args 2>&1 >/dev/null)
  rc=$?
  ((rc == 125)) || fail "$what: exit status $rc, want 125"
  [[ $err == *"$message"* ]] || fail "$what: message '$err' lacks '$message'"
done

err=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$testnet" -- true 2>&1)
rc=$?
((rc == 125)) || fail "not root: exit status $rc, want 125"
[[ $err == *"must run as root"* ]] || fail "not root: message '$err' lacks 'must run as root'"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all cleanup checks passed"
