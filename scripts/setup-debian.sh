#!/bin/sh
# Installs everything the two builds and their tests need on a Debian 12
# machine: the native tool chain, the mingw-w64 cross compiler, Wine with its
# 32-bit part, a virtual display, a sound server, a Russian locale (so Wine's
# ANSI code page is 1251), the independent WAV readers the tests use and the
# SVG renderer (rsvg-convert) that checks the tool's pictures, a headless
# browser and the PDF tools that print and check the protocol, and the
# packaging tools of the release (zip, dpkg, lintian, help2man), SQLite and
# PostgreSQL for the results database (the client library to build with, the
# server the tests start themselves) and the unprivileged system user
# telvtest those servers run as when the tests run as root (PostgreSQL's
# server refuses to run as root).
# Run as root; safe to run again.
set -eu

need_sudo=""
if [ "$(id -u)" -ne 0 ]; then need_sudo="sudo"; fi

export DEBIAN_FRONTEND=noninteractive

packages="build-essential cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
    wine wine32:i386
    xvfb xauth x11-utils imagemagick
    pulseaudio pulseaudio-utils
    sox python3 python3-numpy librsvg2-bin
    fonts-wine locales gettext file procps time tmux
    chromium poppler-utils
    zip unzip dpkg-dev fakeroot lintian help2man man-db bash-completion git
    libsqlite3-dev sqlite3 libpq-dev postgresql"

missing=""
for p in $packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done

if [ -n "$missing" ]; then
    echo "setup-debian: installing$missing"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $need_sudo dpkg --add-architecture i386
    fi
    $need_sudo apt-get update -qq
    # shellcheck disable=SC2086
    $need_sudo apt-get install -y -qq --no-install-recommends $packages >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf8$'; then
    $need_sudo sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $need_sudo tee -a /etc/locale.gen >/dev/null
    $need_sudo locale-gen >/dev/null
fi
# The tests' PostgreSQL servers run as this user when the tests run as root:
# no login, no home, no password.
if ! getent passwd telvtest >/dev/null; then
    $need_sudo useradd --system --user-group --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin telvtest
fi
echo "setup-debian: done"
