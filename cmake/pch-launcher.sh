#!/usr/bin/env bash
# Compiler launcher of the shared precompiled header: ccache "$@", then a checksum written beside
# the header. With CCACHE_PCH_EXTSUM ccache hashes that small file instead of the 370 MB header on
# every compile that uses it (1.7 s of each cache hit otherwise).
# GCC writes different bytes for the same header each time, so the checksum names what the header
# is made of: the compiler, its options (the checkout's path left out, as ccache leaves it out)
# and the preprocessed text. Equal checksums mean equal headers in any clone.
# The old checksum goes first, so a failed or interrupted build never leaves one that lies.
set -o pipefail
ccache=$1; shift
out="" prev=""
for a in "$@"; do [ "$prev" = -o ] && out=$a; prev=$a; done
[[ $out == *.gch ]] || exec "$ccache" "$@"
rm -f "$out.sum"
"$ccache" "$@" || exit
# The same command, preprocessing the header's text: without its outputs, its dependency file
# and the empty source that includes it.
compiler=$1; shift
args=() skip=0 header="" next=""
for a in "$@"; do
  if [ -n "$next" ]; then [ "$next" = include ] && header=$a; next=""; continue; fi
  case $a in
    -o|-MT|-MF) next=skip ;;
    -include) next=include ;;
    -MD|-c|*.cxx) ;;
    *) args+=("$a") ;;
  esac
done
[ -n "$header" ] || exit 0   # no checksum: ccache hashes the header itself
base="${CCACHE_BASEDIR:-}"
{
  "$compiler" --version
  if [ -n "$base" ]; then printf '%s\n' "${args[@]//"$base"/}"; else printf '%s\n' "${args[@]}"; fi
  # From standard input, where GCC looks for no made header (and warns of the header's pragma).
  "$compiler" "${args[@]}" -E -P -x c++ - < "$header" 2>/dev/null
} | sha256sum > "$out.sum.tmp" && mv "$out.sum.tmp" "$out.sum"
