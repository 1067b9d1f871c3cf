#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the page's service worker into a built site: the build's own name (a hash of every
# file of the page) and the list of those files, minified as the classic script it is. Source
# maps are no part of the page (only developer tools fetch them).
#
#   sh scripts/web-service-worker.sh SITE SERVICE_WORKER_SOURCE TERSER
set -eu
site=$1 source=$2 terser=$3
files=$(cd "$site" && ls | grep -v -x -e zkv-sw.js -e '.*\.map' | sed "s/.*/'&'/" | paste -sd, -)
version=$(cd "$site" && ls | grep -v -x -e zkv-sw.js -e '.*\.map' | xargs cat | sha256sum | cut -c1-12)
sed -e "s/^const version = .*/const version = '$version';/" \
    -e "s/^const pageFiles = .*/const pageFiles = ['.\/',$files];/" "$source" |
  "$terser" --compress --mangle --output "$site/zkv-sw.js.tmp"
mv "$site/zkv-sw.js.tmp" "$site/zkv-sw.js"
