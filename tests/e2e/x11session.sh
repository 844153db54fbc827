# Shared helpers of the end-to-end run and the screenshot script: a private X
# server (Xvfb) with a window manager (openbox), a temporary folder layout for
# the reader, and waits that never hang. Sourced, not run.
#
# The caller sets:  E2E_PROGRAM (the quillmere executable to copy)
#                   E2E_SOURCE  (the project's source folder)
# and gets:         E2E_ROOT (the temporary layout), E2E_BIN (the copied
#                   executable), DISPLAY, and the functions below.

E2E_PIDS=()

e2e_log() { printf '[e2e] %s\n' "$*" >&2; }

e2e_die()
{
    printf '[e2e] FAIL: %s\n' "$*" >&2
    exit 1
}

e2e_cleanup()
{
    local pid i
    # Newest first: the reader and its helpers before the window manager and
    # the X server.
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${E2E_PIDS[i]}
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${E2E_PIDS[@]}"; do
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        kill -9 "$pid" 2>/dev/null || true
    done
    if [ -n "${E2E_ROOT:-}" ] && [ -d "$E2E_ROOT" ]; then
        if [ -n "${E2E_KEEP:-}" ]; then
            e2e_log "kept $E2E_ROOT"
        else
            rm -rf "$E2E_ROOT"
        fi
    fi
}

# Makes  $E2E_ROOT/{bin,books,stats,notes,home}  with a copy of the program in
# bin: the reader's folder searches walk up from bin and find the others.
e2e_make_layout()
{
    [ -x "$E2E_PROGRAM" ] || e2e_die "no executable at $E2E_PROGRAM"
    E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-e2e.XXXXXX")
    mkdir -p "$E2E_ROOT/bin" "$E2E_ROOT/books" "$E2E_ROOT/stats" "$E2E_ROOT/notes" \
        "$E2E_ROOT/home" "$E2E_ROOT/runtime" "$E2E_ROOT/logs"
    chmod 700 "$E2E_ROOT/runtime"
    cp "$E2E_PROGRAM" "$E2E_ROOT/bin/quillmere"
    E2E_BIN=$E2E_ROOT/bin/quillmere
    # Nothing the programs write (settings, caches, the note dialog's default
    # text) reaches the real home folder.
    export HOME=$E2E_ROOT/home
    export XDG_CONFIG_HOME=$E2E_ROOT/home/.config
    export XDG_CACHE_HOME=$E2E_ROOT/home/.cache
    export XDG_DATA_HOME=$E2E_ROOT/home/.local/share
    export XDG_RUNTIME_DIR=$E2E_ROOT/runtime
    export LC_ALL=C.UTF-8 TZ=UTC
    export QT_QPA_PLATFORM=xcb
    unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
        QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING SESSION_MANAGER
}

# Starts Xvfb on a display number it picks itself (-displayfd), on a screen
# of E2E_SCREEN (default 1024x768x24), and openbox,
# which gives the focus to every new window.
e2e_start_x()
{
    local dpyfile=$E2E_ROOT/logs/display
    : >"$dpyfile"
    Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1024x768x24}" -nolisten tcp -noreset \
        3>"$dpyfile" >"$E2E_ROOT/logs/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    local n=0
    while ! grep -q '^[0-9]' "$dpyfile" 2>/dev/null; do
        n=$((n + 1))
        [ $n -le 100 ] || e2e_die "Xvfb did not start (see $E2E_ROOT/logs/xvfb.log)"
        kill -0 "${E2E_PIDS[-1]}" 2>/dev/null || e2e_die "Xvfb exited: $(cat "$E2E_ROOT/logs/xvfb.log")"
        sleep 0.1
    done
    export DISPLAY=:$(head -n1 "$dpyfile" | tr -d '[:space:]')
    e2e_log "X server on $DISPLAY"
    openbox --sm-disable >"$E2E_ROOT/logs/openbox.log" 2>&1 &
    E2E_PIDS+=($!)
    # openbox announces itself on the root window once it manages windows.
    n=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        n=$((n + 1))
        [ $n -le 100 ] || e2e_die "the window manager did not start"
        sleep 0.1
    done
}

# Prints the id of the visible window whose whole title is $1 once there is
# one; fails after $2 seconds (default 15).
e2e_wait_window()
{
    local title=$1 limit=${2:-15} id deadline
    deadline=$((SECONDS + limit))
    while [ $SECONDS -le $deadline ]; do
        id=$(timeout 5 xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -n1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    e2e_die "no window titled \"$title\" within ${limit}s; windows: $(e2e_window_list)"
}

# Waits until window $1 is gone (or unmapped); fails after $2 seconds.
e2e_wait_gone()
{
    local id=$1 limit=${2:-15} deadline
    deadline=$((SECONDS + limit))
    while [ $SECONDS -le $deadline ]; do
        if ! xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; then
            return 0
        fi
        sleep 0.2
    done
    e2e_die "window $id ($(xdotool getwindowname "$id" 2>/dev/null)) still open after ${limit}s"
}

e2e_window_list()
{
    local id out=""
    for id in $(timeout 5 xdotool search --onlyvisible --name . 2>/dev/null); do
        out+="[$(xdotool getwindowname "$id" 2>/dev/null)] "
    done
    echo "${out:-none}"
}

# Gives window $1 the focus and waits until it has it.
e2e_focus()
{
    local id=$1 n=0
    timeout 5 xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
    until [ "$(timeout 5 xdotool getactivewindow 2>/dev/null)" = "$id" ]; do
        n=$((n + 1))
        [ $n -le 50 ] || e2e_die "window $id ($(xdotool getwindowname "$id" 2>/dev/null)) never got the focus"
        timeout 5 xdotool windowactivate "$id" >/dev/null 2>&1 || true
        sleep 0.1
    done
}

# Keys and clicks go through the XTEST extension to the window that has the
# focus, as a person's would.
e2e_key()
{
    timeout 10 xdotool key --delay 60 "$@" || e2e_die "xdotool key $* failed"
    sleep 0.3
}

e2e_type()
{
    timeout 30 xdotool type --delay 30 "$1" || e2e_die "xdotool type failed"
    sleep 0.3
}

# Clicks at ($2, $3) inside window $1.
e2e_click()
{
    timeout 10 xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 click 1 ||
        e2e_die "xdotool click at $2,$3 failed"
    sleep 0.4
}

# Drags with the left button from ($2, $3) to ($4, $5) inside window $1.
e2e_drag()
{
    timeout 20 xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 mousedown 1 \
        mousemove --window "$1" $(( ($2 + $4) / 2 )) "$3" sleep 0.2 \
        mousemove --window "$1" "$4" "$5" sleep 0.2 mouseup 1 || e2e_die "xdotool drag failed"
    sleep 0.4
}

# Sets E2E_W and E2E_H to the size of window $1.
e2e_window_size()
{
    local geometry
    geometry=$(timeout 5 xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: //p')
    E2E_W=${geometry%x*}
    E2E_H=${geometry#*x}
    [[ "$E2E_W" =~ ^[0-9]+$ && "$E2E_H" =~ ^[0-9]+$ ]] || e2e_die "no geometry for window $1: '$geometry'"
}

# Closes window $1 as its close button would (_NET_CLOSE_WINDOW).
e2e_close()
{
    timeout 5 wmctrl -i -c "$1" || e2e_die "wmctrl could not close window $1"
}

# Whether the program is a sanitizer build. Not "ldd | grep -q": grep's
# early exit can end ldd with SIGPIPE, which pipefail turns into "no".
e2e_sanitized()
{
    local libraries
    libraries=$(ldd "$E2E_BIN" 2>/dev/null || true)
    [[ $libraries == *libasan* ]]
}

# Starts the reader; sets E2E_READER to its process id. With E2E_CLOCK set
# ("+1d"), its clock runs that far ahead (faketime), for a later day of
# reading; a sanitizer build, whose runtime must load first, keeps the
# real clock.
e2e_start_reader()
{
    local clock=()
    if [ -n "${E2E_CLOCK:-}" ] && command -v faketime >/dev/null && ! e2e_sanitized; then
        clock=(faketime -f "$E2E_CLOCK")
    fi
    "${clock[@]}" "$E2E_BIN" >>"$E2E_ROOT/logs/quillmere.log" 2>&1 &
    E2E_READER=$!
    E2E_PIDS+=("$E2E_READER")
}

# Waits at most $1 seconds for the reader to end; sets E2E_READER_STATUS.
e2e_wait_reader_exit()
{
    local limit=${1:-30} deadline
    deadline=$((SECONDS + limit))
    while kill -0 "$E2E_READER" 2>/dev/null; do
        [ $SECONDS -le $deadline ] || e2e_die "the reader did not end within ${limit}s of its last window closing"
        sleep 0.2
    done
    E2E_READER_STATUS=0
    wait "$E2E_READER" || E2E_READER_STATUS=$?
}

# Answers every information box titled $1 that shows within $2 seconds
# ("Error" boxes of a first opening, for instance) with Return.
e2e_answer_box()
{
    local title=$1 id
    id=$(e2e_wait_window "$title" "${2:-15}")
    e2e_focus "$id"
    e2e_key Return
    e2e_wait_gone "$id" 10
}

# Types path $2 into file dialog $1 and presses Return until the dialog
# closes: a completion list may take the first Return.
e2e_enter_path()
{
    local dialog=$1 path=$2 tries=0
    e2e_focus "$dialog"
    e2e_type "$path"
    while xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable; do
        tries=$((tries + 1))
        [ $tries -le 3 ] || e2e_die "the file dialog did not take the path $path"
        e2e_key Return
        sleep 0.5
    done
}

# Chooses and opens the book at absolute path $1 in reader window $2 (key O,
# the path typed into the file dialog, Return).
e2e_choose_book()
{
    local path=$1 reader=$2
    e2e_focus "$reader"
    e2e_key o
    e2e_enter_path "$(e2e_wait_window 'Select a file to open\.\.\.' 15)" "$path"
}

# Opens the statistics viewer with key S in reader window $1, answering the
# "Error" boxes it may show first (no journal yet); prints the viewer's id.
e2e_open_viewer()
{
    local reader=$1 id deadline
    e2e_focus "$reader"
    e2e_key s
    deadline=$((SECONDS + 20))
    while [ $SECONDS -le $deadline ]; do
        id=$(timeout 5 xdotool search --onlyvisible --name '^Quillmere Statistics$' 2>/dev/null | tail -n1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        id=$(timeout 5 xdotool search --onlyvisible --name '^Error$' 2>/dev/null | tail -n1 || true)
        if [ -n "$id" ]; then
            e2e_log "viewer says: Error box, answered"
            e2e_focus "$id"
            e2e_key Return
        fi
        sleep 0.2
    done
    e2e_die "the statistics viewer did not open; windows: $(e2e_window_list)"
}
