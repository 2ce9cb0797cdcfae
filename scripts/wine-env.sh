#!/usr/bin/env bash
# wine-env.sh: what the Windows programs need to run under Wine on a Linux
# machine with no desktop: an X display (Xvfb when none is given), a fresh
# 32-bit Wine prefix in the Russian locale (so the ANSI code page is 1251)
# with a virtual desktop that draws title bars, and optionally a PulseAudio
# null sink that plays sound in real time.
#
# As a library (bash):
#   . scripts/wine-env.sh
#   trap wine_env_cleanup EXIT
#   wine_env_display           # DISPLAY: the one given, or a new Xvfb
#   wine_env_prefix DIR        # a fresh WINEPREFIX in DIR (wineboot -i)
#   wine_env_sound             # optional: PulseAudio with the null sink "bench"
#   wine_env_cleanup           # wineserver -k; stops what was started here
# As a command:
#   scripts/wine-env.sh [--sound] PREFIX_DIR -- COMMAND [ARGS...]
#   runs COMMAND (for example: wine program.exe) in such an environment and
#   exits with its status.
#
# Only processes started here are stopped here, by their process ids.

WINE_ENV_XVFB_PID=""
WINE_ENV_PULSE_PID=""
WINE_ENV_WIDTH=1024
WINE_ENV_HEIGHT=768

wine_env_log() {
    echo "wine-env: $*" >&2
}

# Uses DISPLAY when it answers; otherwise starts Xvfb on the first free
# display from :$WINE_ENV_FIRST_DISPLAY (default 97) on and exports
# DISPLAY. Returns non-zero on failure.
wine_env_display() {
    if [ -n "${DISPLAY:-}" ] && timeout 5 xdpyinfo >/dev/null 2>&1; then
        wine_env_log "using display $DISPLAY"
        return 0
    fi
    local n log first="${WINE_ENV_FIRST_DISPLAY:-97}"
    for n in $(seq "$first" $((first + 33))); do
        if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
            continue
        fi
        log="${TMPDIR:-/tmp}/wine-env-xvfb-$n.log"
        Xvfb ":$n" -screen 0 "${WINE_ENV_WIDTH}x${WINE_ENV_HEIGHT}x24" -nolisten tcp >"$log" 2>&1 &
        WINE_ENV_XVFB_PID=$!
        local i
        for i in $(seq 1 100); do
            if ! kill -0 "$WINE_ENV_XVFB_PID" 2>/dev/null; then
                break   # lost the display to another starter: try the next
            fi
            # The display is ours only when the lock names our server: a
            # starter that chose the same number at the same moment may
            # answer on it while ours is about to give up, and would take
            # the display away when it ends.
            if timeout 2 xdpyinfo -display ":$n" >/dev/null 2>&1 &&
                [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$WINE_ENV_XVFB_PID" ]; then
                export DISPLAY=":$n"
                wine_env_log "started Xvfb on $DISPLAY (pid $WINE_ENV_XVFB_PID)"
                return 0
            fi
            sleep 0.1
        done
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null
        wait "$WINE_ENV_XVFB_PID" 2>/dev/null
        WINE_ENV_XVFB_PID=""
    done
    wine_env_log "no free X display could be started"
    return 1
}

# The environment every Wine process of a run gets.
wine_env_variables() {
    export WINEPREFIX="$1"
    export WINEARCH=win32
    export WINEDEBUG=-all
    # Russian locale: Wine's ANSI code page is then 1251, as on the bench PC.
    export LANG=ru_RU.UTF-8
    export LC_ALL=ru_RU.UTF-8
    # No installer prompts for .NET and HTML engines, no desktop menu entries.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Makes a fresh prefix in DIR (removing what was there) with a virtual
# desktop of 1024 x 768 for every program, so windows get title bars even
# without a window manager and a program started with plain "wine" still
# gives its own exit status. Returns non-zero on failure.
wine_env_prefix() {
    local dir="$1"
    mkdir -p "$(dirname "$dir")" || return 1
    dir="$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir")"
    wine_env_variables "$dir"
    if [ -e "$WINEPREFIX" ]; then
        timeout 20 wineserver -k 2>/dev/null
        rm -rf "$WINEPREFIX"
    fi
    local start=$SECONDS
    if ! timeout 120 wineboot -i >"$dir.wineboot.log" 2>&1; then
        wine_env_log "wineboot -i failed (see $dir.wineboot.log)"
        return 1
    fi
    local reg="$WINEPREFIX/drive_c/wine-env-desktop.reg"
    printf '%s\r\n' 'REGEDIT4' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="Default"' '' \
        '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' \
        "\"Default\"=\"${WINE_ENV_WIDTH}x${WINE_ENV_HEIGHT}\"" '' >"$reg"
    if ! timeout 60 wine regedit /S 'C:\wine-env-desktop.reg' >/dev/null 2>&1; then
        wine_env_log "could not set the virtual desktop"
        return 1
    fi
    # The desktop that wineboot opened has no virtual size; the next
    # program opens a new one with the setting.
    timeout 20 wineserver -k 2>/dev/null
    timeout 20 wineserver -w 2>/dev/null
    wine_env_log "prefix $WINEPREFIX ready in $((SECONDS - start)) s"
}

# Starts a private PulseAudio server with a null sink "bench" that plays in
# real time, the default output, and its monitor "bench.monitor" the
# default recording device (parec, or waveIn inside Wine, records what is
# played).
#
# Wine's sound driver asks PulseAudio for a playback buffer of a few
# milliseconds and refills it from threads of its own; on a loaded machine
# or one with few cores those threads come late now and then, and the sink
# plays a silence of 5 to 25 ms inside a tone (measured with a Windows
# program that does nothing but PlaySoundA: 7 such gaps in 240 bursts on
# two cores). PULSE_LATENCY_MSEC gives every stream of the programs
# started here 60 ms instead, which the same program never ran dry of.
wine_env_sound() {
    local dir="${WINEPREFIX:-${TMPDIR:-/tmp}}/pulse"
    mkdir -p "$dir" || return 1
    export PULSE_RUNTIME_PATH="$dir"
    export PULSE_SERVER="unix:$dir/native"
    export PULSE_LATENCY_MSEC=60
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --load="module-null-sink sink_name=bench" \
        --load="module-native-protocol-unix socket=$dir/native" >"$dir/pulseaudio.log" 2>&1 &
    WINE_ENV_PULSE_PID=$!
    local i
    for i in $(seq 1 100); do
        if timeout 2 pactl info >/dev/null 2>&1; then
            pactl set-default-sink bench
            pactl set-default-source bench.monitor
            wine_env_log "PulseAudio null sink 'bench' (pid $WINE_ENV_PULSE_PID)"
            return 0
        fi
        kill -0 "$WINE_ENV_PULSE_PID" 2>/dev/null || break
        sleep 0.1
    done
    wine_env_log "PulseAudio did not start (see $dir/pulseaudio.log)"
    return 1
}

# Raises the priority of this shell, and so of everything it starts from
# now on (Wine, its server, the programs, the checkers), and of the X
# display this file started, above the rest of the machine's work (nice
# -10, as high as the sound server's own threads are). The sound path
# tests need it on a loaded machine: the program's output monitor reads
# the port without a pause, and Wine's threads that feed the sound server
# run in the same process at the same priority as every build and test
# beside them; one of them that came later than the 60 ms buffer lasts
# ran it dry, and the sink played a silence of 15 or 30 ms inside a tone
# (with two loops of the unit tests beside the test on its two cores, 2
# of 2 runs of the test failed so). Where the priority
# cannot be raised (no CAP_SYS_NICE) the tests run as they are, and say
# so.
wine_env_priority() {
    if renice -n -10 -p $$ >/dev/null 2>&1; then
        [ -z "$WINE_ENV_XVFB_PID" ] || renice -n -10 -p "$WINE_ENV_XVFB_PID" >/dev/null 2>&1
        wine_env_log "running at nice -10"
    else
        wine_env_log "cannot raise the priority (nice -10): the sound path may drop out on a loaded machine"
    fi
}

# Ends the prefix's Wine processes and whatever this file started.
wine_env_cleanup() {
    if [ -n "${WINEPREFIX:-}" ]; then
        timeout 20 wineserver -k 2>/dev/null
    fi
    if [ -n "$WINE_ENV_PULSE_PID" ]; then
        kill "$WINE_ENV_PULSE_PID" 2>/dev/null
        wait "$WINE_ENV_PULSE_PID" 2>/dev/null
        WINE_ENV_PULSE_PID=""
    fi
    if [ -n "$WINE_ENV_XVFB_PID" ]; then
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null
        wait "$WINE_ENV_XVFB_PID" 2>/dev/null
        WINE_ENV_XVFB_PID=""
    fi
}

# Run as a command: prepare, run, clean up.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    sound=0
    if [ "${1:-}" = "--sound" ]; then
        sound=1
        shift
    fi
    if [ $# -lt 3 ] || [ "$2" != "--" ]; then
        echo "usage: $0 [--sound] PREFIX_DIR -- COMMAND [ARGS...]" >&2
        exit 2
    fi
    prefix="$1"
    shift 2
    trap wine_env_cleanup EXIT
    wine_env_display || exit 1
    wine_env_prefix "$prefix" || exit 1
    if [ "$sound" = 1 ]; then
        wine_env_sound || exit 1
    fi
    "$@"
    exit $?
fi
