#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Quiet and quick when
# everything is present: apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config
  libboost1.81-dev libboost-json1.81-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev libsecp256k1-dev libgmp-dev libmsgpuck-dev
  libsecret-1-dev
  zlib1g-dev libfmt-dev
  libimgui-dev libglfw3-dev libgl-dev libstb-dev
  liblua5.4-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  libsimdjson-dev  # bench_depth's reference walk
  xvfb xauth tinyproxy microsocks nghttp2-server openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
