#!/usr/bin/env bash
# Makes the page's build tools ready: Node.js and npm (Debian's packages when none is installed),
# then ui/node_modules exactly as ui/package-lock.json pins it. Safe to run repeatedly: `npm ci`
# runs only when node_modules is missing or was installed from another lock file or Node.js.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

apt_install() {
  echo "Installing Debian packages: $*"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

# Only when the command is missing: a Node.js installed some other way (with its own npm) stays.
if ! command -v node >/dev/null; then
  apt_install nodejs npm
elif ! command -v npm >/dev/null; then
  apt_install npm
fi

# The page's bundler (Vite 8) and styles compiler (Tailwind 4) need Node.js 20.19 or newer.
node_version=$(node --version)
IFS=. read -r major minor _ <<<"${node_version#v}"
if ((major < 20 || (major == 20 && minor < 19))); then
  echo "Node.js 20.19 or newer is needed to build the page; found $node_version." >&2
  echo "Install a newer nodejs package, then run this again." >&2
  exit 1
fi

stamp=ui/node_modules/.grix-installed
wanted="$(sha256sum ui/package-lock.json | cut -d' ' -f1) node-$node_version"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  echo "Installing the page's npm packages (npm ci in ui/)"
  (cd ui && npm ci --no-audit --no-fund)
  printf '%s\n' "$wanted" >"$stamp"
fi
