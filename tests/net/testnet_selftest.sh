#!/usr/bin/env bash
# Runs inside the pc namespace of tests/net/testnet and checks the network it
# promises: addresses, reachability, the one default route, and where a
# broadcast to 255.255.255.255 goes. With --lan2 it also checks the second link.
set -u

failures=0
check() { # description command...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}

has_addr() { # netns-or-empty interface address/prefix
  local out
  if [[ -n $1 ]]; then
    out=$(ip netns exec "$1" ip -o -4 addr show dev "$2")
  else
    out=$(ip -o -4 addr show dev "$2")
  fi
  [[ $out == *" inet $3 brd "* ]]
}

pings() { ping -c 1 -W 2 "$1" >/dev/null; }

# The only default route in pc: via the first lan, as /proc/net/route shows
# it (hex, little-endian) to anyone reading it.
hex_le() {
  local IFS=.
  set -- $1
  printf '%02X%02X%02X%02X' "$4" "$3" "$2" "$1"
}
one_default_route_via_lan() {
  local defaults
  defaults=$(awk 'NR > 1 && $2 == "00000000" {print $1, $3}' /proc/net/route)
  [[ $defaults == "$QRA_PC_IF $(hex_le "$QRA_LAN_IP")" ]]
}

ping_group_range_default() {
  [[ $(tr -s ' \t' ' ' </proc/sys/net/ipv4/ping_group_range) == "1 0" ]]
}

work=$(mktemp -d)
receivers=()
cleanup() {
  ((${#receivers[@]})) && kill "${receivers[@]}" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

port=30718
# Every datagram to $port arriving in namespace $1 is appended to file $2.
start_receiver() {
  : >"$2"
  ip netns exec "$1" socat -u UDP4-RECV:$port,reuseaddr OPEN:"$2",append &
  receivers+=($!)
}

send_until_received() { # destination token file
  local i
  for ((i = 0; i < 50; i++)); do
    echo "$2" | socat -u - UDP4-DATAGRAM:"$1":$port,broadcast 2>/dev/null
    grep -qx "$2" "$3" && return 0
    sleep 0.1
  done
  return 1
}

check "pc has $QRA_PC_IP/$QRA_PREFIX on $QRA_PC_IF" has_addr "" "$QRA_PC_IF" "$QRA_PC_IP/$QRA_PREFIX"
check "lan has $QRA_LAN_IP/$QRA_PREFIX on $QRA_LAN_IF (nested ip netns exec)" \
  has_addr "$QRA_NETNS_LAN" "$QRA_LAN_IF" "$QRA_LAN_IP/$QRA_PREFIX"
check "lan answers ping" pings "$QRA_LAN_IP"
check "one default route, via $QRA_LAN_IP on $QRA_PC_IF" one_default_route_via_lan
check "ping_group_range left at the default \"1 0\"" ping_group_range_default
check "names are looked up only at 127.0.0.1" \
  eval '[[ $(grep -v "^#" /etc/resolv.conf) == "nameserver 127.0.0.1" ]]'
check "an unknown name fails at once" eval 'timeout 3 getent hosts qra-selftest.invalid; (($? == 2))'

start_receiver "$QRA_NETNS_LAN" "$work/lan"
check "broadcast to 255.255.255.255 reaches lan" \
  send_until_received 255.255.255.255 limited-broadcast "$work/lan"

if [[ -n $QRA_NETNS_LAN2 ]]; then
  check "pc has $QRA_PC_IP2/24 on $QRA_PC_IF2" has_addr "" "$QRA_PC_IF2" "$QRA_PC_IP2/24"
  check "lan2 has $QRA_LAN_IP2/24 on $QRA_LAN_IF2" \
    has_addr "$QRA_NETNS_LAN2" "$QRA_LAN_IF2" "$QRA_LAN_IP2/24"
  check "lan2 answers ping" pings "$QRA_LAN_IP2"
  start_receiver "$QRA_NETNS_LAN2" "$work/lan2"
  check "directed broadcast to $QRA_SUBNET2.255 reaches lan2" \
    send_until_received "$QRA_SUBNET2.255" directed-broadcast "$work/lan2"
  # The limited broadcast above was delivered to lan before this one was
  # sent; had it also gone out of the second link it would be here by now.
  check "broadcast to 255.255.255.255 did not reach lan2" \
    eval '! grep -q limited-broadcast "$work/lan2"'
else
  check "second-link variables are empty without --lan2" \
    test -z "$QRA_NETNS_LAN2$QRA_PC_IF2$QRA_LAN_IF2$QRA_PC_IP2$QRA_LAN_IP2$QRA_SUBNET2"
fi

((failures == 0))
