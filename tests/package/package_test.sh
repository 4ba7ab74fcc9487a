#!/usr/bin/env bash
# The whole-package test: builds both packages from the existing native and
# cross builds (scripts/package.sh) and uses them as the README says.
#   Debian package: its file list, lintian, a real install with apt as root
#     (else dpkg -x into a scratch root), two virtual gateways started as the
#     unit starts them, each answering a controller's ping, systemd-analyze
#     verify, an upgrade that keeps an edited server.conf, remove (the
#     instances are asked to stop, the sandboxes stay) and purge (they go).
#   Board archive: its file list, a stripped big-endian PowerPC daemon named
#     by the tag it reports, unpacked as a board's root and run under
#     qemu-ppc, and its init script (start, status, refused second start,
#     stop) run there by busybox with a stand-in for the daemon's path.
# package_test.sh [deb] [board] tests those (both by default). Prints one
# line per check; exit status 1 when any check failed.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
builds=${KELVAD_BUILD_ROOT:-$top/build}
out=$builds/packages
ping=$top/tests/package/lgcp_ping.py
failed=0
scratch=$(mktemp -d /tmp/kelvad-package-test.XXXXXX)
pids=()
parts=" ${*:-deb board} "
wants() { [[ "$parts" == *" $1 "* ]]; }

pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
check() { # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
note() { echo "---- $*"; }
quiet() { "$@" >/dev/null; }

cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  if [ -n "${board_root:-}" ] && [ -r "$board_root/var/run/server.pid" ]; then
    local left
    left=$(cat "$board_root/var/run/server.pid")
    KELVAD_ROOT=$board_root KELVAD_DEFAULTS=/nonexistent DAEMON=${standin:-/nonexistent} \
      sh "$board_root/etc/init.d/kelvad" stop >/dev/null 2>&1
    kill -KILL "$left" 2>/dev/null
  fi
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# Ports outside the kernel's ephemeral range, different on each run.
port_base=$((21000 + (RANDOM % 2000) * 4))

# ping_ok PORT ASN1TOOL: the gateway on PORT answers a ping with success.
ping_ok() {
  local answer text
  answer=$("$ping" 127.0.0.1 "$1" 60) || return 1
  # The value as kelvad-asn1 prints it, on one line; then its encoding.
  text=$("$2" LGCP.Message $answer 2>&1 | sed '/^[0-9a-f][0-9a-f] /d' | tr -s ' \n' ' ')
  echo "     answer: $answer = $text"
  [[ "$text" == "{ seq 7, pdu response : success : NULL } " ]]
}

# ---------------------------------------------------------------- build
start=$SECONDS
# shellcheck disable=SC2086
if ! "$top/scripts/package.sh" $parts; then
  fail "scripts/package.sh builds:$parts"
  exit 1
fi
pass "scripts/package.sh built${parts% } in $((SECONDS - start)) s"

if wants deb; then
deb=$(ls "$out"/kelvad-sim_*.deb)
# ---------------------------------------------------------------- .deb contents
note "Debian package: contents"
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/sbin/kelvad ./usr/bin/kelvad-board ./usr/bin/kelvad-isdn ./usr/bin/kelvad-asn1 \
    ./usr/bin/kelvad-mon-agent ./usr/libexec/kelvad/kelvad-sim-child ./usr/libexec/kelvad/kelvad-sim-prepare \
    ./lib/systemd/system/kelvad-sim@.service ./etc/kelvad-sim/server.conf \
    ./usr/share/man/man8/kelvad.8.gz ./usr/share/man/man1/kelvad-board.1.gz ./usr/share/man/man1/kelvad-isdn.1.gz \
    ./usr/share/man/man1/kelvad-asn1.1.gz ./usr/share/man/man1/kelvad-mon-agent.1.gz \
    ./usr/share/doc/kelvad-sim/copyright ./usr/share/doc/kelvad-sim/changelog.Debian.gz; do
  check "deb holds $path" grep -qx -- "$path" <<<"$listing"
done
if grep -q '^build tools/kelvad-snmp:' "$builds/native/build.ninja"; then
  for path in ./usr/bin/kelvad-snmp ./lib/systemd/system/kelvad-snmp.service ./usr/share/man/man1/kelvad-snmp.1.gz \
      ./usr/share/kelvad/mibs/KELVAD-MIB.txt ./usr/share/kelvad/mibs/SNMPv2-SMI.txt ./usr/share/kelvad/mibs/SNMPv2-TC.txt \
      ./usr/share/kelvad/mibs/SNMPv2-CONF.txt; do
    check "deb holds $path" grep -qx -- "$path" <<<"$listing"
  done
fi
if [ -f "$top/doc/man/kelvad-ctl.1" ]; then
  check "deb holds kelvad-ctl and its page" grep -qx ./usr/bin/kelvad-ctl <<<"$listing"
fi
check "deb holds nothing under /usr/local" bash -c '! grep -q "^\./usr/local" <<<"$1"' _ "$listing"
check "server.conf is a conffile" bash -c 'dpkg-deb -I "$1" conffiles | grep -qx /etc/kelvad-sim/server.conf' _ "$deb"

if command -v lintian >/dev/null; then
  note "lintian"
  lint=$(lintian --tag-display-limit 0 "$deb" 2>&1)
  echo "$lint" | sed 's/^/     /'
  check "lintian reports no errors" bash -c '! grep -q "^E:" <<<"$1"' _ "$lint"
else
  fail "lintian is installed (scripts/setup.sh)"
fi

# ---------------------------------------------------------------- install
note "Debian package: install"
real_install=no
if [ "$(id -u)" -eq 0 ] && [ "${KELVAD_PACKAGE_INSTALL:-yes}" = yes ]; then
  real_install=yes
  had_user=no
  getent passwd kelvad-sim >/dev/null && had_user=yes
  dpkg -P kelvad-sim >/dev/null 2>&1
  check "apt install $deb" bash -c 'DEBIAN_FRONTEND=noninteractive apt install -y -q "$1" >/dev/null 2>&1' _ "$deb"
  inst=""
  check "the system user kelvad-sim exists, without a login shell" \
    bash -c 'IFS=: read -r _ _ uid _ _ _ shell < <(getent passwd kelvad-sim) && [ "$uid" -lt 1000 ] && [[ "$shell" == */nologin || "$shell" == */false ]]'
else
  note "not root (or KELVAD_PACKAGE_INSTALL=no): dpkg -x into a scratch root instead of an install (no user, no maintainer scripts)"
  inst=$scratch/install
  dpkg -x "$deb" "$inst"
fi
unit=$inst/lib/systemd/system/kelvad-sim@.service
asn1=$inst/usr/bin/kelvad-asn1
check "the installed daemon reports the package's build tag" \
  bash -c '[[ "$(basename "$2")" == *"$("$1" --version | sed "s/^server version: //")"* ]]' _ "$inst/usr/sbin/kelvad" "$deb"

if command -v systemd-analyze >/dev/null && [ "$real_install" = yes ]; then
  verify=$(systemd-analyze verify kelvad-sim@gw1.service 2>&1)
  status=$?
  [ -n "$verify" ] && echo "$verify" | sed 's/^/     /'
  check "systemd-analyze verify accepts kelvad-sim@gw1.service, without a warning" \
    bash -c '[ "$1" -eq 0 ] && [ -z "$2" ]' _ $status "$verify"
  echo "     $(systemd-analyze security --offline=true kelvad-sim@gw1.service 2>/dev/null | grep -a 'Overall exposure')"
  if [ -f /lib/systemd/system/kelvad-snmp.service ]; then
    verify=$(systemd-analyze verify kelvad-snmp.service 2>&1)
    status=$?
    [ -n "$verify" ] && echo "$verify" | sed 's/^/     /'
    check "systemd-analyze verify accepts kelvad-snmp.service, without a warning" \
      bash -c '[ "$1" -eq 0 ] && [ -z "$2" ]' _ $status "$verify"
  fi
elif command -v systemd-analyze >/dev/null; then
  echo "     not shown: systemd-analyze verify needs the installed package (run as root)"
else
  fail "systemd-analyze is installed (scripts/setup.sh)"
fi

# unit_values KEY: every value of KEY= in the unit, instance and paths filled in.
unit_values() { sed -n "s/^$1=//p" "$unit" | sed "s|%i|$instance|g"; }

# start_as_unit NAME: runs the unit's start lines for instance NAME by hand,
# as systemd would without being there: its environment (Environment=, then
# the instance's EnvironmentFile=), its state directory, its user, then
# ExecStartPre and ExecStart, with its UMask. The daemon's pid goes to $started.
start_as_unit() {
  instance=$1
  local -a env=()
  while read -r line; do
    for assignment in $line; do env+=("$assignment"); done
  done < <(unit_values Environment)
  local file
  file=$(unit_values EnvironmentFile | sed 's/^-//')
  [ -r "$inst$file" ] && while IFS= read -r line; do
    [[ "$line" =~ ^[A-Z_]+= ]] && env+=("$line")
  done <"$inst$file"
  local state user
  state=/var/lib/$(unit_values StateDirectory)
  user=$(unit_values User)
  local -a as_user=() protected=()
  if [ "$real_install" = yes ]; then
    mkdir -p "$state" && chown "$user:$user" "$state" && chmod "$(unit_values StateDirectoryMode)" "$state"
    # NoNewPrivileges, no capabilities, the unit's user.
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs --bounding-set=-all)
    # ProtectSystem=strict and PrivateTmp as far as a mount namespace shows
    # them: every mount read-only but the state directory, a /tmp of its own.
    if [ "$protect" = yes ]; then
      protected=(unshare -m bash -c 'mount --make-rprivate / &&
        for m in $(awk "{print \$2}" /proc/self/mounts | sort -u); do mount -o remount,bind,ro "$m" 2>/dev/null; done
        mount -t tmpfs tmpfs /tmp && mount --bind "$0" "$0" && mount -o remount,bind,rw "$0" && exec "$@"' "$state")
    fi
  else
    state=$inst$state
    mkdir -p "$state"
    env+=("KELVAD_ROOT=$state" "KELVAD_CONFIG=$inst/etc/kelvad-sim/server.conf")
  fi
  # ${VAR} in the command lines as systemd expands them, from this environment.
  expand() { env -i "${env[@]}" bash -c 'eval "echo \"$1\""' _ "$1"; }
  local pre start
  pre=$(expand "$(unit_values ExecStartPre)")
  start=$(expand "$(unit_values ExecStart)")
  [ -n "$inst" ] && pre=$inst$pre && start=$inst$start
  local -a masked=(sh -c 'umask "$0" && exec "$@"' "$(unit_values UMask)")
  "${protected[@]}" "${masked[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${env[@]}" "${as_user[@]}" $pre >&2 || return 1
  "${protected[@]}" "${masked[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${env[@]}" "${as_user[@]}" $start \
    >"$scratch/$instance.log" 2>&1 &
  started=$!
  pids+=("$started")
}

note "two virtual gateways, started as kelvad-sim@gw1 and @gw2 start them"
protect=no
if [ "$real_install" = yes ] && unshare -m true 2>/dev/null; then
  protect=yes
  echo "     as the unit's user, without capabilities or new privileges, the system read-only but the state directory"
else
  echo "     not shown: the read-only system of the unit (needs an install as root and a mount namespace)"
fi
mkdir -p "$inst/etc/kelvad-sim"
port1=$((port_base + 1)) port2=$((port_base + 2))
printf 'KELVAD_PORT=%s\nKELVAD_AUTH_PORT=%s\n' "$port1" "$((port_base + 11))" >"$inst/etc/kelvad-sim/gw1.env"
printf 'KELVAD_PORT=%s\nKELVAD_AUTH_PORT=%s\nKELVAD_BOARD_PROFILE=bri\n' "$port2" "$((port_base + 12))" >"$inst/etc/kelvad-sim/gw2.env"
start_as_unit gw1 && pid1=$started
# shellcheck disable=SC2034 # pid1 and pid2 are read through ${!pid_var}
start_as_unit gw2 && pid2=$started
sandbox1=$inst/var/lib/kelvad-sim/gw1 sandbox2=$inst/var/lib/kelvad-sim/gw2
check "gw1 answers a controller's ping on port $port1" ping_ok "$port1" "$asn1"
check "gw2 answers a controller's ping on port $port2" ping_ok "$port2" "$asn1"
check "gw1 runs the e1 board, gw2 the bri board (profile from the instance's file)" bash -c \
  '"$1" --root "$2" profile | grep -q "name=e1" && "$1" --root "$3" profile | grep -q "name=bri"' \
  _ "$inst/usr/bin/kelvad-board" "$sandbox1" "$sandbox2"
check "gw1's sandbox reads the packaged configuration" \
  bash -c '[ "$(readlink -f "$1/usr/local/etc/server.conf")" = "$(readlink -f "$2/etc/kelvad-sim/server.conf")" ]' _ "$sandbox1" "$inst"
check "gw1's pid file holds its pid" bash -c '[ "$(cat "$1/var/run/server.pid")" = "$2" ]' _ "$sandbox1" "$pid1"
check "gw1 logs its start on standard output (the journal)" grep -q "^Starting server \[" "$scratch/gw1.log"
if [ "$real_install" = yes ]; then
  check "gw1 runs as kelvad-sim and its files belong to it" bash -c \
    '[ "$(ps -o user= -p "$1")" = kelvad-sim ] && [ -z "$(find "$2" ! -user kelvad-sim -print -quit)" ]' _ "$pid1" "$sandbox1"
  check "a member of the group kelvad-sim (not the user) drives gw1's board with kelvad-board" \
    quiet setpriv --reuid=65534 --regid=65534 --groups="$(getent group kelvad-sim | cut -d: -f3)" \
    "$inst/usr/bin/kelvad-board" --root "$sandbox1" profile
  check "gw1's stand-in helper programs point at the installed one" \
    bash -c '[ "$(readlink "$1/usr/local/sbin/pppd")" = /usr/libexec/kelvad/kelvad-sim-child ]' _ "$sandbox1"
fi
for n in 1 2; do
  pid_var=pid$n
  kill -TERM "${!pid_var}" 2>/dev/null
  wait "${!pid_var}"
  status=$?
  sandbox_var=sandbox$n
  check "gw$n stops on SIGTERM with status 0 and removes its pid file" \
    bash -c '[ "$1" -eq 0 ] && [ ! -e "$2/var/run/server.pid" ]' _ $status "${!sandbox_var}"
done
pids=()

if [ -x "$inst/usr/bin/kelvad-snmp" ]; then
  note "kelvad-snmp with its unit's arguments, before any snmpd"
  snmp_unit=$inst/lib/systemd/system/kelvad-snmp.service
  snmp_args=$(sed -n 's/^Environment="KELVAD_SNMP_ARGS=\(.*\)"$/\1/p' "$snmp_unit")
  snmp_args=${snmp_args/--port 7161/--port $((port_base + 21))}
  # shellcheck disable=SC2086 # the arguments split as systemd splits $KELVAD_SNMP_ARGS
  "$inst/usr/bin/kelvad-snmp" $snmp_args --agentx "$scratch/no-agentx" >"$scratch/snmp.log" 2>&1 &
  snmp_pid=$!
  pids+=("$snmp_pid")
  for _ in $(seq 100); do grep -q "^listening on" "$scratch/snmp.log" && break; sleep 0.1; done
  check "kelvad-snmp takes the gateway's link on the unit's port" \
    grep -qx "listening on 127.0.0.1:$((port_base + 21))" "$scratch/snmp.log"
  kill -TERM "$snmp_pid" 2>/dev/null
  wait "$snmp_pid"
  status=$?
  check "kelvad-snmp stops on SIGTERM with status 0" [ "$status" -eq 0 ]
  pids=()
fi

if [ "$real_install" = yes ]; then
  note "upgrade, remove, purge"
  # Without systemd as process 1 the maintainer scripts leave systemd alone.
  # In a mount namespace of its own the test lets them see a systemd: a
  # /run/systemd/system, a systemctl that records what it is asked, and no
  # policy-rc.d forbidding service actions (as containers have).
  shim=$scratch/shim
  mkdir -p "$shim"
  printf '#!/bin/sh\necho "$*" >>%s/systemctl.log\n' "$scratch" >"$shim/systemctl"
  printf '#!/bin/sh\nexit 0\n' >"$scratch/policy-rc.d"
  chmod +x "$shim/systemctl" "$scratch/policy-rc.d"
  seen=no
  if [ -d /run/systemd/system ]; then
    with_systemd() { "$@"; }
  elif unshare -m true 2>/dev/null; then
    seen=yes
    with_systemd() {
      : >"$scratch/systemctl.log"
      unshare -m bash -c '{ if [ -d /run/systemd ]; then mount -t tmpfs tmpfs /run/systemd; else mount -t tmpfs tmpfs /run; fi; } &&
        mkdir -p /run/systemd/system &&
        { [ ! -e /usr/sbin/policy-rc.d ] || mount --bind "$1/policy-rc.d" /usr/sbin/policy-rc.d; } &&
        shift && PATH=$0:$PATH "$@"' "$shim" "$scratch" "$@"
    }
  else
    echo "     not shown: no systemd and no mount namespace; what the maintainer scripts ask of systemd is not seen"
    with_systemd() { "$@"; }
  fi
  asked() { grep -qxF -- "$1" "$scratch/systemctl.log"; }

  printf '\n# edited by the administrator\n[traces]\nsignalling.isdn = yes\n' >>/etc/kelvad-sim/server.conf
  edited=$(md5sum </etc/kelvad-sim/server.conf)
  next=$scratch/next
  dpkg-deb -R "$deb" "$next"
  version=$(sed -n 's/^Version: //p' "$next/DEBIAN/control")
  sed -i "s/^Version: .*/Version: ${version%-*}-2/" "$next/DEBIAN/control"
  dpkg-deb --root-owner-group -Zxz -b "$next" "$scratch/kelvad-sim_next.deb" >/dev/null
  check "dpkg -i of a newer version over the installed one" \
    quiet with_systemd env DEBIAN_FRONTEND=noninteractive dpkg -i "$scratch/kelvad-sim_next.deb"
  check "the newer version is installed" bash -c '[ "$(dpkg-query -W -f="\${Version}" kelvad-sim)" = "$1" ]' _ "${version%-*}-2"
  check "the upgrade kept the edited server.conf" bash -c '[ "$(md5sum </etc/kelvad-sim/server.conf)" = "$1" ] && ! ls /etc/kelvad-sim/server.conf.dpkg-* 2>/dev/null' _ "$edited"
  check "the upgrade kept the sandboxes" test -d /var/lib/kelvad-sim/gw1/var -a -d /var/lib/kelvad-sim/gw2/var
  if [ $seen = yes ]; then
    echo "     systemctl was asked: $(tr '\n' ';' <"$scratch/systemctl.log")"
    check "the upgrade asks systemd to restart the running instances" asked "try-restart kelvad-sim@*.service"
  fi
  check "dpkg -r kelvad-sim" quiet with_systemd dpkg -r kelvad-sim
  if [ $seen = yes ]; then
    echo "     systemctl was asked: $(tr '\n' ';' <"$scratch/systemctl.log")"
    check "removing asks systemd to stop every instance" asked "stop kelvad-sim@*.service"
  fi
  check "remove took the programs away" bash -c '[ ! -e /usr/sbin/kelvad ] && [ ! -e /lib/systemd/system/kelvad-sim@.service ]'
  check "remove left the sandboxes and the configuration" bash -c '[ -d /var/lib/kelvad-sim/gw1/var ] && [ -d /var/lib/kelvad-sim/gw2/var ] && [ -f /etc/kelvad-sim/server.conf ]'
  rm -f /etc/kelvad-sim/gw1.env /etc/kelvad-sim/gw2.env
  check "dpkg -P kelvad-sim" bash -c 'dpkg -P kelvad-sim >/dev/null'
  check "purge removed the sandboxes and the configuration" bash -c '[ ! -e /var/lib/kelvad-sim ] && [ ! -e /etc/kelvad-sim ]'
  [ "$had_user" = no ] && userdel kelvad-sim 2>/dev/null
else
  echo "     not shown without an install: upgrade, remove, purge"
fi
fi # deb

if wants board; then
archive=$(ls "$out"/kelvad-*-powerpc.tar.gz)
# The decoder of the answers (the package's is removed by now).
asn1=$builds/native/tools/kelvad-asn1

# ---------------------------------------------------------------- board archive
note "board archive"
listing=$(tar -tzf "$archive")
for path in ./usr/local/sbin/kelvad ./usr/local/etc/server.conf.sample ./etc/init.d/kelvad; do
  check "archive holds $path" grep -qx -- "$path" <<<"$listing"
done
check "archive holds no server.conf (an unpacked upgrade keeps the board's)" bash -c '! grep -qx ./usr/local/etc/server.conf <<<"$1"' _ "$listing"
# cmake --install itself, as an integrator uses it: a second install keeps
# the board's edited server.conf and brings the new sample.
dest=$scratch/destdir
install_board() { DESTDIR=$dest cmake --install "$builds/ppc" --component board >/dev/null; }
install_board
echo "# edited on the board" >>"$dest/usr/local/etc/server.conf"
echo "# an older sample" >>"$dest/usr/local/etc/server.conf.sample"
install_board
check "cmake --install over an install keeps the edited server.conf and renews the sample" bash -c \
  'tail -1 "$1/server.conf" | grep -qx "# edited on the board" && cmp -s "$1/server.conf.sample" "$2"' \
  _ "$dest/usr/local/etc" "$top/etc/server.conf"
check "cmake --install puts the init script where the board's init looks, executable" test -x "$dest/etc/init.d/kelvad"

board_root=$scratch/board
mkdir -p "$board_root"
tar -C "$board_root" -xzf "$archive"
daemon=$board_root/usr/local/sbin/kelvad
check "the daemon is a stripped 32-bit big-endian PowerPC program" bash -c \
  'h=$(powerpc-linux-gnu-readelf -h "$1") && grep -q "ELF32" <<<"$h" && grep -q "big endian" <<<"$h" && grep -q "PowerPC" <<<"$h" && ! powerpc-linux-gnu-readelf -S "$1" | grep -q "\.symtab\|\.debug"' _ "$daemon"
tag=$(qemu-ppc -L /usr/powerpc-linux-gnu "$daemon" --version | sed 's/^server version: //')
check "the archive is named by the tag the daemon reports ($tag)" [ "$(basename "$archive")" = "kelvad-$tag-powerpc.tar.gz" ]

port3=$((port_base + 3))
KELVAD_ROOT=$board_root KELVAD_BOARD=sim KELVAD_AUTH_PORT=$((port_base + 13)) qemu-ppc -L /usr/powerpc-linux-gnu "$daemon" --port "$port3" >"$scratch/ppc.log" 2>&1 &
pid3=$!
pids=("$pid3")
check "the unpacked daemon runs under qemu-ppc and answers a ping" ping_ok "$port3" "$asn1"
kill -TERM "$pid3"
wait "$pid3"
check "it stops on SIGTERM with status 0" [ $? -eq 0 ]
pids=()

note "the board's init script, run by busybox against the unpacked tree"
tools=$scratch/busybox
if command -v busybox >/dev/null; then
  mkdir -p "$tools" && busybox --install -s "$tools"
  shell=("$(command -v busybox)" sh)
else
  echo "     busybox missing: the script runs under sh with the host's tools"
  tools=/usr/bin:/bin
  shell=(sh)
fi
standin=$scratch/standin/kelvad
mkdir -p "$(dirname "$standin")"
printf '#!/bin/sh\nexec %s -L /usr/powerpc-linux-gnu %s "$@"\n' "$(command -v qemu-ppc)" "$daemon" >"$standin"
chmod +x "$standin"
port4=$((port_base + 4))
init() {
  env -i PATH="$tools" KELVAD_ROOT="$board_root" KELVAD_BOARD=sim KELVAD_DEFAULTS=/nonexistent \
    KELVAD_AUTH_PORT=$((port_base + 14)) DAEMON="$standin" KELVAD_PORT="$port4" \
    "${shell[@]}" "$board_root/etc/init.d/kelvad" "$@" 2>>"$scratch/init.log"
}
pidfile=$board_root/var/run/server.pid
# A process that is gone; a zombie counts as gone: the daemon detached, so
# whichever process adopted it reaps it, in its own time.
gone() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
export -f gone
rm -f "$board_root/usr/local/etc/server.conf"
result=$(init status); status=$?
check "status before any start: not running, status 3 ($result)" [ $status -eq 3 ]
result=$(init start); status=$?
echo "$result" | sed 's/^/     /'
check "start: status 0" [ $status -eq 0 ]
first=$(cat "$pidfile" 2>/dev/null)
check "start made server.conf from the sample" cmp -s "$board_root/usr/local/etc/server.conf" "$board_root/usr/local/etc/server.conf.sample"
check "the started daemon answers a ping" ping_ok "$port4" "$asn1"
result=$(init status); status=$?
check "status: running, status 0, the pid of the pid file ($result)" bash -c '[ $1 -eq 0 ] && [[ "$2" == *"pid $3"* ]]' _ $status "$result" "$first"
result=$(init start); status=$?
check "a second start is refused: status 0, same pid, one daemon ($result)" bash -c \
  '[ $1 -eq 0 ] && [[ "$2" == *"already running"* ]] && [ "$(cat "$3")" = "$4" ] && [ "$(pgrep -f -c -- "$5 -D")" = 1 ]' \
  _ $status "$result" "$pidfile" "$first" "$daemon"
echo "# edited" >>"$board_root/usr/local/etc/server.conf"
result=$(init restart); status=$?
check "restart: status 0, a new daemon, server.conf kept" bash -c \
  '[ $1 -eq 0 ] && [ "$(cat "$2")" != "$3" ] && kill -0 "$(cat "$2")" && tail -1 "$4" | grep -qx "# edited"' \
  _ $status "$pidfile" "$first" "$board_root/usr/local/etc/server.conf"
second=$(cat "$pidfile" 2>/dev/null)
result=$(init stop); status=$?
check "stop: status 0, the daemon gone, the pid file gone" bash -c \
  '[ $1 -eq 0 ] && gone "$2" && [ ! -e "$3" ]' _ $status "$second" "$pidfile"
result=$(init status); status=$?
check "status after stop: not running, status 3" [ $status -eq 3 ]
result=$(init stop); status=$?
check "a second stop: status 0 ($result)" [ $status -eq 0 ]
echo 999999 >"$pidfile"
result=$(init status); status=$?
check "status with a stale pid file: status 1 ($result)" [ $status -eq 1 ]
result=$(init start); status=$?
check "start over a stale pid file: status 0, running" bash -c '[ $1 -eq 0 ] && kill -0 "$(cat "$2")"' _ $status "$pidfile"
init stop >/dev/null

# A daemon that ignores SIGTERM is killed once STOP_TIMEOUT has passed.
hang=$scratch/hang/kelvad
mkdir -p "$(dirname "$hang")"
cat >"$hang" <<'EOF_HANG'
#!/bin/sh
sh -c 'trap "" TERM; echo $$ >"$KELVAD_ROOT/var/run/server.pid"; while :; do sleep 1; done' kelvad </dev/null >/dev/null 2>&1 &
EOF_HANG
chmod +x "$hang"
hung() {
  env -i PATH="$tools" KELVAD_ROOT="$board_root" KELVAD_DEFAULTS=/nonexistent DAEMON="$hang" STOP_TIMEOUT=1 \
    "${shell[@]}" "$board_root/etc/init.d/kelvad" "$@" 2>>"$scratch/init.log"
}
hung start >/dev/null
stubborn=$(cat "$pidfile" 2>/dev/null)
result=$(hung stop); status=$?
echo "$result" | sed 's/^/     /'
check "stop of a daemon that ignores SIGTERM: killed after STOP_TIMEOUT, status 0, pid file gone" bash -c \
  '[ $1 -eq 0 ] && [ -n "$2" ] && gone "$2" && [ ! -e "$3" ]' _ $status "$stubborn" "$pidfile"
fi # board

echo "---- package test: $((SECONDS - start)) s"
if [ $failed -ne 0 ]; then
  echo "package test: $failed check(s) FAILED"
  exit 1
fi
echo "package test: all checks passed"
