#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The page's Lighthouse scores (performance, accessibility, best practices, SEO) on the mobile
# preset, served by the page's own server and measured with Debian's chromium. Not a test: it
# prints. Lighthouse 12 is installed from npm into a temporary folder at each run (outside the
# test's lock file), and removed afterwards.
#   bench/lighthouse.sh [SITE_DIR]   (default build-web/site; built if missing)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
site=${1:-$root/build-web/site}
[ -e "$site/index.html" ] || bash "$root/scripts/build-web.sh"
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
(cd "$work" && npm install --no-audit --no-fund --loglevel=error lighthouse@12 >/dev/null)
node "$root/web/serve.js" "$site" 0 > "$work/serve.out" &
server=$!
for _ in $(seq 100); do grep -q http "$work/serve.out" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$work/serve.out")
flags="--headless=new --disable-gpu --no-first-run"
[ "$(id -u)" = 0 ] && flags="$flags --no-sandbox"
CHROME_PATH=${ZKV_CHROMIUM:-/usr/bin/chromium} "$work/node_modules/.bin/lighthouse" "$url" \
  --quiet --output=json --output-path="$work/report.json" --chrome-flags="$flags" \
  --only-categories=performance,accessibility,best-practices,seo --form-factor=mobile
node -e '
  const report = require(process.argv[1]);
  console.log(`Lighthouse ${report.lighthouseVersion}, mobile preset, ${report.finalDisplayedUrl}`);
  for (const category of Object.values(report.categories)) {
    console.log(`  ${category.title}: ${Math.round(category.score * 100)}`);
    for (const ref of category.auditRefs) {
      const audit = report.audits[ref.id];
      if (ref.weight > 0 && audit.score !== null && audit.score < 1) {
        console.log(`    ${audit.title}: ${audit.displayValue || Math.round(audit.score * 100)}`);
      }
    }
  }
  for (const id of ["first-contentful-paint", "largest-contentful-paint", "total-blocking-time", "cumulative-layout-shift", "speed-index"]) {
    console.log(`  ${report.audits[id].title}: ${report.audits[id].displayValue}`);
  }' "$work/report.json"
