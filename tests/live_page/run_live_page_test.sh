#!/usr/bin/env bash
# Installs the test's npm packages (package-lock.json, exactly) into NPM_DIR
# once per lock file, and runs the live page's browser test from there, so
# that its imports resolve to that node_modules. The screenshots go to
# KORVANE_OUT (the test's working directory under the build tree).
set -euo pipefail
npm_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
node=${KORVANE_NODE:-node}
npm=${KORVANE_NPM:-npm}
mkdir -p "$npm_dir"
if ! cmp -s "$here/package-lock.json" "$npm_dir/package-lock.json" ||
   [ ! -d "$npm_dir/node_modules/puppeteer-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$npm_dir/"
  (cd "$npm_dir" && "$npm" ci --no-audit --no-fund --ignore-scripts --loglevel=error)
fi
cp "$here/live_page_test.mjs" "$npm_dir/"
exec "$node" "$npm_dir/live_page_test.mjs"
