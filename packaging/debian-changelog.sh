#!/usr/bin/env bash
# Writes the package's Debian changelog (native: the version has no Debian revision), gzipped as
# Debian wants it, with one entry per release of CHANGELOG.md. Fails when the newest release
# there is not the version being built, so the two cannot drift apart.
#   debian-changelog.sh VERSION MAINTAINER CHANGELOG.md OUTPUT.gz
set -euo pipefail
version=$1
maintainer=$2
changelog=$3
output=$4
releases=$(sed -n 's/^## \[\([0-9][0-9.]*\)\] - \([0-9-]*\)$/\1 \2/p' "$changelog")
newest=${releases%%$'\n'*}
if [ "${newest%% *}" != "$version" ]; then
  echo "$changelog: the newest release is '${newest%% *}', the build's version is $version" >&2
  exit 1
fi
while read -r release date; do
  printf 'tarvel (%s) unstable; urgency=medium\n\n' "$release"
  printf '  * Release %s; what changed is in /usr/share/doc/tarvel/CHANGELOG.md.\n\n' "$release"
  printf ' -- %s  %s\n\n' "$maintainer" "$(LC_ALL=C date -u -R -d "$date 12:00")"
done <<<"$releases" | sed '$d' | gzip -9n >"$output.tmp"
mv "$output.tmp" "$output"
