#!/bin/sh
# `make package` installs what a release build needs, and never the tests' npm peers: the
# package target's install step, run in a copy of the tree whose peers are not installed yet
# with an npm that notes each call, calls no npm; the development road still does.
#   release_needs_no_test_peers.sh SOURCE
set -eu
source=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tools" "$tree/tests/peers/werift" "$tree/bin"
cp "$source/tools/install-deps" "$tree/tools/"
: > "$tree/tools/debian-packages.txt"
printf '#!/bin/sh\necho "$@" >> "%s/npm-calls"\n' "$tree" > "$tree/bin/npm"
chmod +x "$tree/bin/npm"
step=$(make -s -n -C "$source" package | grep 'install-deps' | head -n 1 | sed 's|^@||; s|tools/install-deps|"$tree/tools/install-deps"|')
[ -n "$step" ] || { echo "the package target has no install step"; exit 1; }
PATH="$tree/bin:$PATH" tree=$tree sh -c "$step"
if [ -e "$tree/npm-calls" ]; then echo "make package ran npm: $(cat "$tree/npm-calls")"; exit 1; fi
PATH="$tree/bin:$PATH" "$tree/tools/install-deps"
grep -q '^ci' "$tree/npm-calls" || { echo "the development install ran no npm ci"; exit 1; }
