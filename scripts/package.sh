#!/usr/bin/env bash
# package.sh [deb] [board]: builds the packages into build/packages/ (both
# when no argument names one):
#   deb    kelvad-sim_VERSION_amd64.deb, the virtual gateway for a Debian PC,
#          from the native build (build/native)
#   board  kelvad-TAG-powerpc.tar.gz, the board's files (stripped
#          daemon, init script, sample configuration) from the cross build
#          (build/ppc); TAG is the build tag the daemon reports (--version)
# A build folder that does not exist yet is configured and built first; an
# existing one is brought up to date, never configured again (that would
# stamp a new build tag).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
builds=${KELVAD_BUILD_ROOT:-$top/build}
out=${KELVAD_PACKAGE_DIR:-$builds/packages}
work=$builds/package-stage
# The Maintainer of the Debian package and the signature of its changelog.
maintainer=${KELVAD_MAINTAINER:-kelvad developers <kelvad-dev@kelvad.invalid>}
wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=(deb board)

"$top/scripts/setup.sh"
mkdir -p "$out"

# Brings build/CONFIG up to date with the targets an install needs.
build_tree() {
  local config=$1 dir=$builds/$1
  if [ ! -f "$dir/build.ninja" ]; then
    "$top/scripts/build.sh" "$config"
  else
    local targets=(kelvad kelvad-board kelvad-isdn kelvad-asn1 kelvad-mon-agent kelvad-sim-child)
    grep -q '^build kelvad-ctl:' "$dir/build.ninja" && targets+=(kelvad-ctl)
    grep -q '^build tools/kelvad-snmp:' "$dir/build.ninja" && targets+=(kelvad-snmp)
    cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
  fi
}

# The build tag of a daemon binary: "server version: TAG", exit status 2.
daemon_tag() {
  local line
  line=$("$@" --version || true)
  line=${line#server version: }
  [[ "$line" =~ ^[A-Z][0-9]{6}-[0-9]{4}$ ]] || { echo "package: no build tag from $*: '$line'" >&2; return 1; }
  echo "$line"
}

install_components() {
  local dir=$1 stage=$2 prefix=$3; shift 3
  for component in "$@"; do
    DESTDIR="$stage" cmake --install "$dir" --prefix "$prefix" --component "$component" --strip >/dev/null
  done
}

make_deb() {
  build_tree native
  local stage=$work/deb
  rm -rf "$stage"
  install_components "$builds/native" "$stage" /usr daemon sim man
  local tag
  tag=$(daemon_tag "$stage/usr/sbin/kelvad")
  # Debian versions start with a digit; the tag (S, T or R, date, time) follows.
  local version="0+$tag-1"

  local doc=$stage/usr/share/doc/kelvad-sim
  install -D -m 0644 "$top/etc/server.conf" "$stage/etc/kelvad-sim/server.conf"
  install -D -m 0644 "$top/packaging/deb/copyright" "$doc/copyright"
  install -D -m 0644 "$top/packaging/sim/instance.env" "$doc/examples/instance.env"
  {
    echo "kelvad-sim ($version) unstable; urgency=medium"
    echo
    echo "  * Build $tag."
    echo
    echo " -- $maintainer  $(date -R)"
  } | gzip -9n >"$doc/changelog.Debian.gz"
  chmod 0644 "$doc/changelog.Debian.gz"
  gzip -9nf "$stage"/usr/share/man/man*/*
  find "$stage" -type d -exec chmod 0755 {} +

  # Shared-library dependencies as the Debian tools work them out.
  local shlibs
  shlibs=$(cd "$work" && mkdir -p shlibs/debian && printf 'Source: kelvad\n\nPackage: kelvad-sim\nArchitecture: any\n' >shlibs/debian/control \
    && cd shlibs && dpkg-shlibdeps -O "$stage"/usr/sbin/* "$stage"/usr/bin/* "$stage"/usr/libexec/kelvad/kelvad-sim-child 2>/dev/null)
  shlibs=${shlibs#shlibs:Depends=}

  mkdir -p "$stage/DEBIAN"
  sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$(dpkg --print-architecture)/" \
      -e "s/@INSTALLED_SIZE@/$(du -sk --exclude=DEBIAN "$stage" | cut -f1)/" \
      -e "s/@DEPENDS@/$shlibs/" -e "s/@MAINTAINER@/$maintainer/" "$top/packaging/deb/control.in" >"$stage/DEBIAN/control"
  install -m 0644 "$top/packaging/deb/conffiles" "$stage/DEBIAN/conffiles"
  install -m 0755 "$top/packaging/deb/postinst" "$top/packaging/deb/prerm" "$top/packaging/deb/postrm" "$stage/DEBIAN/"
  (cd "$stage" && find . -path ./DEBIAN -prune -o -path ./etc -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
    >"$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/md5sums"

  rm -f "$out"/kelvad-sim_*.deb
  local deb
  deb=$out/kelvad-sim_${version}_$(dpkg --print-architecture).deb
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
  echo "package: $deb"
}

make_board() {
  build_tree ppc
  local stage=$work/board
  rm -rf "$stage"
  install_components "$builds/ppc" "$stage" /usr/local daemon board
  # The live configuration is the board's own: an archive unpacked over an
  # installed board must not replace it (the init script makes it from the
  # sample on the first start).
  rm -f "$stage/usr/local/etc/server.conf"
  local tag
  tag=$(daemon_tag qemu-ppc -L /usr/powerpc-linux-gnu "$stage/usr/local/sbin/kelvad")
  rm -f "$out"/kelvad-*-powerpc.tar.gz
  local archive=$out/kelvad-$tag-powerpc.tar.gz
  tar -C "$stage" --owner=0 --group=0 --numeric-owner --sort=name -czf "$archive" .
  echo "package: $archive"
}

for what in "${wanted[@]}"; do
  case "$what" in
    deb) make_deb ;;
    board) make_board ;;
    *) echo "package.sh: unknown package '$what' (deb, board)" >&2; exit 2 ;;
  esac
done
