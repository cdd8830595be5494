#!/bin/sh
# Compiler launcher of the shared precompiled header: ccache "$@", then a checksum of the header
# written beside it. With CCACHE_PCH_EXTSUM ccache hashes that small file instead of the 300 MB
# header on every compile that uses it (1.7 s of each cache hit otherwise).
# The old checksum goes first, so a failed or interrupted build never leaves one that lies.
ccache=$1; shift
out= prev=
for a in "$@"; do [ "$prev" = -o ] && out=$a; prev=$a; done
case $out in *.gch) rm -f "$out.sum" ;; esac
"$ccache" "$@" || exit
case $out in
  *.gch) sha256sum < "$out" > "$out.sum.tmp" && mv "$out.sum.tmp" "$out.sum" ;;
esac
