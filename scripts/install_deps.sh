#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need, and the npm
# packages of resources/ (the user guide's fonts).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libsndfile1-dev libebur128-dev zlib1g-dev libglib2.0-dev
  zip unzip libcurl4-openssl-dev libssl-dev ca-certificates
  # The editor's web view (WebKitGTK inside the host's X11 window) and its tests under a
  # virtual X server: the bundle opens GTK and WebKitGTK at run time and takes only their
  # headers at build time; the test host's editor window speaks Xlib, and the cursor tests ask
  # the X server through XFixes which cursor it shows. The editor's backdrop window speaks XCB.
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev libxfixes-dev libxcb1-dev
  # Hosts that load GTK 2 or GTK 4 themselves, which the editor must paint beside.
  libgtk2.0-0 libgtk-4-1
  xvfb xauth dbus dbus-x11 xdotool imagemagick
  # The browser bridge's tests talk to it through clients nobody on this project wrote.
  python3 python3-websockets curl
  # The editor page's browser test drives it in headless Chromium through the bridge.
  chromium
)
# Node runs the page scripts' tests and npm fetches the web files' packages (the user guide's
# fonts). A Node installed from elsewhere that brings its own npm (and conflicts with Debian's
# npm package) is kept as it is.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Another installation may be running (an update service, a second terminal): wait for it
# rather than fail. apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout); the package
# lists' lock that `update` takes it does not wait for, so a busy lock is retried here.
lock_wait_seconds=600
apt_get() {
  local deadline=$((SECONDS + lock_wait_seconds))
  local log
  log="$(mktemp)"
  while true; do
    # env: sudo would drop DEBIAN_FRONTEND from the environment.
    if $SUDO env DEBIAN_FRONTEND=noninteractive \
        apt-get -o "DPkg::Lock::Timeout=$lock_wait_seconds" "$@" 2>"$log"; then
      cat "$log" >&2
      rm -f "$log"
      return 0
    fi
    cat "$log" >&2
    if grep -q "Could not get lock" "$log" && [ "$SECONDS" -lt "$deadline" ]; then
      echo "install_deps: waiting for another package installation to finish..." >&2
      sleep 5
      continue
    fi
    rm -f "$log"
    return 1
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt_get update
  apt_get install -y --no-install-recommends "${missing[@]}"
fi
# Exactly the versions in resources/package-lock.json; the build reads resources/node_modules.
# npm ci deletes node_modules and writes every file anew, so it runs only when the installed
# packages no longer match the lock file: a second run with nothing changed leaves the fonts,
# and so the build, alone.
(
  cd "$(dirname "$0")/../resources"
  stamp=node_modules/.installed-package-lock.json
  if ! cmp -s package-lock.json "$stamp" || ! npm ls --all >/dev/null 2>&1; then
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
)
