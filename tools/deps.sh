#!/usr/bin/env bash
# Installs the Debian packages that Kardel builds, tests and runs with, when any is missing.
# Sourced by ./test.sh and ./run.sh.
KARDEL_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-charts-dev qt6-svg-dev libgtest-dev libgmock-dev
  libbenchmark-dev libcli11-dev nlohmann-json3-dev xvfb xauth imagemagick locales parallel
  pybind11-dev python3-dev python3-numpy python3-pytest)

kardel_install_deps() {
  local missing=()
  for p in "${KARDEL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    return 1
  fi
}

# A locale whose decimal separator is a comma, for the tests that prove "." is read regardless.
kardel_comma_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  [ "$(id -u)" -eq 0 ] && command -v localedef >/dev/null && localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || true
}
