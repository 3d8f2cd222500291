#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Rastelo need.
# Extra package names given as arguments are installed too.
set -euo pipefail

packages=(
  build-essential cmake ninja-build python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang libclang-rt-14-dev
  qt6-base-dev libqt6opengl6-dev freeglut3-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri
  libx11-dev xvfb xauth python3-pil
  desktop-file-utils shared-mime-info groff-base lintian librsvg2-bin
  pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest python3-xarray python3-dask python3-matplotlib
  nlohmann-json3-dev slurm-wlm munge parallel strace
  libegl-dev libegl-mesa0 libpng-dev libisal-dev pkg-config bubblewrap libglib2.0-bin xdg-utils libfile-mimeinfo-perl gwyddion-common
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Waits for another package manager run (an unattended upgrade, a second
# build) instead of failing at once on its lock.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
