#!/bin/sh
# Runs a command (pubsub_bench and the server it starts) in a network namespace of its own,
# whose loopback has a short minimum retransmission time.
#
#   bench/pubsub/own_loopback.sh [--rto-min-ms N] -- build-rel/pubsub_bench --target ...
#
# Why: on loopback the core that sends a packet also runs its arrival at the other socket, so a
# pure acknowledgement costs whichever core sends it, about 3 us. Which core acknowledges a held
# poll (the server's own read of it, or the bench's side as it arrives or when the delayed
# acknowledgement falls due) is decided by the kernel from each server's queueing delay at
# saturation, and it moved whole microseconds a request between two servers and between runs of
# one. With a retransmission time far below the gap between a connection's polls, the kernel
# acknowledges them on the bench's side for every server alike; `perf stat -C <server core> -e
# net:net_dev_xmit` shows one packet a reply. The machine's own network is not touched.
set -eu

rto_ms=20
while [ $# -gt 0 ]; do
  case "$1" in
    --rto-min-ms) rto_ms="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--rto-min-ms N] -- command [args...]" >&2
  exit 2
fi
case "$rto_ms" in
  ''|*[!0-9]*) echo "$0: --rto-min-ms takes a whole number of milliseconds" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: a network namespace of its own needs root (unshare -n)" >&2
  exit 1
fi

# The namespace's loopback starts down; the setting is the namespace's own.
exec unshare --net sh -c '
  set -e
  ip link set lo up
  echo $(($1 * 1000)) > /proc/sys/net/ipv4/tcp_rto_min_us
  shift
  exec "$@"
' own_loopback "$rto_ms" "$@"
