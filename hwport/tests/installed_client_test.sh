#!/bin/sh
# Installs the hwport component of a build into a fresh prefix, then builds
# and runs a C client against that copy with pkg-config, as a user would.
# usage: installed_client_test.sh CMAKE PKG_CONFIG CC BUILD_DIR CLIENT.c
set -eu
cmake=$1 pkg_config=$2 cc=$3 build=$4 client=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" --component hwport >"$work/install.log"

pc=$(find "$prefix" -name hwport.pc)
[ -n "$pc" ] || { echo "hwport.pc was not installed"; cat "$work/install.log"; exit 1; }
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH

libdir=$("$pkg_config" --variable=libdir hwport)
includedir=$("$pkg_config" --variable=includedir hwport)
for f in "$libdir/libhwport.so" "$libdir/libhwport.so.1" "$includedir/hwport.h"; do
  [ -e "$f" ] || { echo "missing after install: $f"; exit 1; }
done

# shellcheck disable=SC2046 # the flags are meant to split into words
"$cc" -Wall -Wextra -Werror -o "$work/client" "$client" \
  $("$pkg_config" --cflags --libs hwport) -Wl,-rpath,"$libdir"
"$work/client"
