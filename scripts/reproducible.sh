#!/bin/sh
# Checks that the packages are reproducible: clones the checked-out commit twice, into two
# folders of different names and depths, runs scripts/release.sh in each with the same
# SOURCE_DATE_EPOCH, and compares every package byte for byte. Prints both SHA256SUMS.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
commit=$(git -C "$root" rev-parse HEAD)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
    echo "note: uncommitted changes are not part of the check; it builds $commit" >&2
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

first="$work/a/KorvaneConfig"
second="$work/second/clone/korvane-other"
for clone in "$first" "$second"; do
    git clone --quiet --no-hardlinks "$root" "$clone"
    git -C "$clone" checkout --quiet --detach "$commit"
    "$clone/scripts/release.sh" "$clone/release" > "$clone.log" 2>&1 ||
        { tail -n 40 "$clone.log" >&2; echo "FAIL: the release build in $clone" >&2; exit 1; }
done
echo "== $first"
cat "$first/release/SHA256SUMS"
echo "== $second"
cat "$second/release/SHA256SUMS"
if cmp -s "$first/release/SHA256SUMS" "$second/release/SHA256SUMS"; then
    echo "ok: both builds of $commit are byte-identical"
else
    diff "$first/release/SHA256SUMS" "$second/release/SHA256SUMS" >&2 || true
    echo "FAIL: the two builds of $commit differ" >&2
    exit 1
fi
