# shellcheck shell=bash
# Sourced by scripts/windows-check and scripts/package: the panel for Windows
# in one folder with what it needs, and the checks that such a folder runs.

# What scripts/windows-check leaves in a Qt for Windows it built to the end:
# a Qt without it is one whose build stopped, or one made before Qt Sql and
# Qt Network were part of it. (Both markers are read by the scripts that
# source this file.)
# shellcheck disable=SC2034
orvix9_windows_qt_marker=.orvix9-complete-sql-network
# What it adds once libpq and Qt's PostgreSQL driver are there too (a Qt
# built before them gets them added without being built again).
# shellcheck disable=SC2034
orvix9_windows_psql_marker=.orvix9-complete-psql

# orvix9_windows_path PATH: a Unix path as a Windows program under Wine
# names it (Wine's Z: drive is the Unix root).
orvix9_windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# orvix9_free_port: a TCP port of 127.0.0.1 that nothing listens on now.
orvix9_free_port() {
    perl -MIO::Socket::INET -e \
        'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0)->sockport'
}

# orvix9_windows_bundle QT_DIR BUILD_DIR FOLDER: the programs of the
# cross-build in BUILD_DIR (the panel, the production test and the station),
# Qt's libraries and plugins from QT_DIR and the mingw runtime, stripped, in
# FOLDER (windeployqt's work, done by hand). The offscreen platform comes
# along for the checks under Wine, which have no display. The records need
# Qt's SQLite driver; its PostgreSQL driver and libpq come too where this
# Qt for Windows has them.
orvix9_windows_bundle() {
    local qt_dir=$1 build_dir=$2 bundle=$3 program exe dll
    rm -rf "$bundle"
    mkdir -p "$bundle/platforms" "$bundle/styles" "$bundle/sqldrivers"
    for program in orvix9-panel orvix9-test orvix9-station; do
        # Qt's Windows build puts every program at the top of the build folder.
        exe=$(find "$build_dir" -maxdepth 2 -name "$program.exe" | head -n 1)
        if [ -z "$exe" ]; then
            echo "no $program.exe in $build_dir" >&2
            return 1
        fi
        cp "$exe" "$bundle/"
    done
    for dll in Qt6Core Qt6Gui Qt6Network Qt6Widgets Qt6SerialPort Qt6Sql; do
        cp "$qt_dir/bin/$dll.dll" "$bundle/"
    done
    cp "$qt_dir/plugins/platforms/qwindows.dll" "$qt_dir/plugins/platforms/qoffscreen.dll" "$bundle/platforms/"
    if compgen -G "$qt_dir/plugins/styles/*.dll" >/dev/null; then
        cp "$qt_dir"/plugins/styles/*.dll "$bundle/styles/"
    fi
    cp "$qt_dir/plugins/sqldrivers/qsqlite.dll" "$bundle/sqldrivers/"
    if [ -f "$qt_dir/plugins/sqldrivers/qsqlpsql.dll" ] && [ -f "$qt_dir/bin/libpq.dll" ]; then
        cp "$qt_dir/plugins/sqldrivers/qsqlpsql.dll" "$bundle/sqldrivers/"
        cp "$qt_dir/bin/libpq.dll" "$bundle/"
    fi
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        cp "$(readlink -f "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")" "$bundle/"
    done
    find "$bundle" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip {} +
}

# Windows' own libraries, which every Windows 10 or later has: a program may
# import these without carrying them. Wine's system folder is no guide, as
# it also has runtimes (msvcp140...) that Windows lacks.
orvix9_windows_system_dlls=(
    advapi32 authz bcrypt comctl32 comdlg32 crypt32 d3d9 d3d11 d3d12 dcomp dnsapi dwmapi
    dwrite dxgi gdi32 imm32 iphlpapi kernel32 mpr msvcrt ncrypt netapi32 ntdll ole32 oleaut32
    secur32
    setupapi shcore shell32 shlwapi user32 userenv uxtheme version winmm
    winhttp winspool.drv ws2_32 wtsapi32
)

# orvix9_windows_imports_check FOLDER: every DLL that an .exe or .dll in
# FOLDER imports is in FOLDER (beside the program) or is one of Windows' own.
orvix9_windows_imports_check() {
    local folder=$1 file name lower missing=0
    local -A carried=() system=()
    for name in "${orvix9_windows_system_dlls[@]}"; do
        [[ $name == *.* ]] || name=$name.dll
        system[$name]=1
    done
    while IFS= read -r -d '' file; do
        name=$(basename "$file")
        carried[${name,,}]=1
    done < <(find "$folder" -maxdepth 1 -iname '*.dll' -print0)
    while IFS= read -r -d '' file; do
        while read -r name; do
            lower=${name,,}
            if [ -z "${carried[$lower]:-}" ] && [ -z "${system[$lower]:-}" ] &&
                [[ $lower != api-ms-win-* && $lower != ext-ms-* ]]; then
                echo "${file#"$folder"/} imports $name, which is neither in the folder nor Windows' own" >&2
                missing=1
            fi
        done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
    done < <(find "$folder" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
    return "$missing"
}

# orvix9_windows_starts EXE [ARGUMENTS...]: the program with windows EXE
# comes up under Wine (scripts/wine-run, COM1 to COM8 leading nowhere) and
# is still running 5 seconds later. Coming up is Qt loading its platform plugin, which needs
# every library before it: a program that cannot start stays on Wine's error
# a while, and a busy machine may take longer than 5 seconds to get that far.
# (Ending through "Annuler" is tst_startup's part, in the same process as the
# windows.)
orvix9_windows_starts() {
    local wine_run log pid deadline status=0
    wine_run=$(dirname "${BASH_SOURCE[0]}")/wine-run
    # A new prefix is made, and its ports checked, first.
    "$wine_run" || return 1
    log=$(mktemp "${TMPDIR:-/tmp}/orvix9-wine-start-XXXXXX")
    WINEDEBUG=+loaddll timeout -k 10 300 "$wine_run" "$@" 2>"$log" &
    pid=$!
    deadline=$((SECONDS + 240))
    until grep -Eq 'Loaded .*platforms.{1,2}q[a-z]+\.dll' "$log"; do
        if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            grep -E ':err:' "$log" >&2 || true
            echo "$1 did not come up under Wine (no platform plugin loaded)" >&2
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            rm -f "$log"
            return 1
        fi
        sleep 0.2
    done
    sleep 5
    kill -0 "$pid" 2>/dev/null || status=1
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$log"
    if [ "$status" -ne 0 ]; then
        echo "$1 came up under Wine but ended within 5 seconds" >&2
        return 1
    fi
}

# orvix9_windows_against_simulator FOLDER SIMULATOR: the production test of
# FOLDER under Wine (with the caller's ORVIX9_WINE_PREFIX and
# ORVIX9_WINE_BARE) tests the simulator (the Linux SIMULATOR program), put on
# 127.0.0.1 by a ser2net of this check's own, and keeps its records; the
# station comes up on the same port and history. Not through a COM port:
# Wine's serial ports learn of received bytes from the driver's counters,
# which a pseudo-terminal lacks, so a COM port on one never reads. The
# network port is the same line and the same records to the programs.
orvix9_windows_against_simulator() {
    local folder=$1 simulator=$2 wine_run work port pty status=0 rc
    local sim_pid='' ser2net_pid=''
    wine_run=$(dirname "${BASH_SOURCE[0]}")/wine-run
    work=$(mktemp -d "${TMPDIR:-/tmp}/orvix9-wine-sim-XXXXXX")
    # shellcheck disable=SC2317 # run on the way out
    finish() {
        local pid
        for pid in "$ser2net_pid" "$sim_pid"; do
            [ -z "$pid" ] || kill -TERM "$pid" 2>/dev/null || true
        done
        wait 2>/dev/null || true
        rm -rf "$work"
    }
    fail() {
        echo "$*" >&2
        status=1
    }

    "$simulator" --no-stdin >"$work/sim.out" 2>&1 &
    sim_pid=$!
    local deadline=$((SECONDS + 20))
    until pty=$(head -n 1 "$work/sim.out" 2>/dev/null) && [[ $pty == /dev/* ]]; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "the simulator gave no terminal" >&2
            finish
            return 1
        fi
        sleep 0.1
    done
    # Raw TCP on one port, RFC 2217 on another, both to the simulator's
    # terminal (opened by ser2net only while a client is connected).
    local telnet_port
    port=$(orvix9_free_port)
    telnet_port=$(orvix9_free_port)
    cat >"$work/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &raw
  accepter: tcp,127.0.0.1,$port
  connector: serialdev,$pty,9600n81,local
  options:
    kickolduser: true
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$telnet_port
  connector: serialdev,$pty,9600n81,local
  options:
    kickolduser: true
YAML
    ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" 2>"$work/ser2net.err" &
    ser2net_pid=$!
    deadline=$((SECONDS + 20))
    until ss -Hltn "sport = :$port" | grep -q . && ss -Hltn "sport = :$telnet_port" | grep -q .; do
        if ! kill -0 "$ser2net_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            echo "ser2net did not listen on 127.0.0.1:$port" >&2
            finish
            return 1
        fi
        sleep 0.1
    done

    # The production test, as a line station runs it: the loopback example
    # from the folder, a serial number, its records.
    local history sequence
    history=$(orvix9_windows_path "$work/historique.sqlite")
    sequence=$(orvix9_windows_path "$folder/share/doc/orvix9-panel/examples/loopback.json")
    rc=0
    timeout -k 10 300 "$wine_run" "$folder/orvix9-test.exe" --port "tcp://127.0.0.1:$port" \
        --serial ZIP-0001 --operator Wine --history "$history" \
        --record "$(orvix9_windows_path "$work/passage.json")" --junit "$(orvix9_windows_path "$work/rapport.xml")" \
        "$sequence" >"$work/test.out" 2>"$work/test.err" || rc=$?
    if [ "$rc" -ne 0 ]; then
        fail "orvix9-test.exe against the simulator ended with $rc instead of 0:"
        tail -n 20 "$work/test.out" "$work/test.err" >&2
    fi
    # What it prints leaves Windows' code pages out: UTF-8 (a console gets
    # the same characters through the console's own calls).
    if ! iconv -f UTF-8 -t UTF-8 "$work/test.out" >/dev/null 2>&1 || ! grep -q 'étapes' "$work/test.out"; then
        fail "orvix9-test.exe did not write its results in UTF-8:"
        head -n 3 "$work/test.out" >&2
    fi
    grep -qs '"ZIP-0001"' "$work/passage.json" || fail "orvix9-test.exe wrote no record of the run"
    grep -q '<testsuite' "$work/rapport.xml" 2>/dev/null || fail "orvix9-test.exe wrote no JUnit report"
    # The station's history, read back through Qt's SQLite driver.
    timeout -k 10 120 "$wine_run" "$folder/orvix9-test.exe" --history "$history" --history-show ZIP-0001 \
        >"$work/show.out" 2>&1 || fail "orvix9-test.exe --history-show failed"
    grep -q 'ZIP-0001' "$work/show.out" || {
        fail "the run is not in the station's history:"
        cat "$work/show.out" >&2
    }

    # The same test through RFC 2217: the line settings negotiated from
    # Windows, Telnet's escapes on both sides.
    rc=0
    timeout -k 10 300 "$wine_run" "$folder/orvix9-test.exe" --port "rfc2217://127.0.0.1:$telnet_port" \
        --serial ZIP-0002 --operator Wine --history "$history" "$sequence" \
        >"$work/telnet.out" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
        fail "orvix9-test.exe through RFC 2217 ended with $rc instead of 0:"
        tail -n 20 "$work/telnet.out" >&2
    fi

    # A server that is not there, or a name that is no one's: the port
    # cannot be opened, and Windows' socket errors come out as the same
    # French reasons as elsewhere, before any step runs.
    local free reason
    free=$(orvix9_free_port)
    while IFS='|' read -r address reason; do
        rc=0
        timeout -k 10 120 "$wine_run" "$folder/orvix9-test.exe" --port "$address" \
            --history "$(orvix9_windows_path "$work/autre.sqlite")" "$sequence" \
            >"$work/refused.out" 2>"$work/refused.err" || rc=$?
        if [ "$rc" -ne 2 ] || ! grep -q "$reason" "$work/refused.err"; then
            fail "orvix9-test.exe on $address ended with $rc, without \"$reason\":"
            cat "$work/refused.out" "$work/refused.err" >&2
        fi
    done <<ADDRESSES
tcp://127.0.0.1:$free|Connexion refusée
tcp://orvix9-nobody.invalid:2000|Nom de serveur inconnu
ADDRESSES

    # The station opens a lane's port when a serial number is typed in it,
    # which nothing does here: it comes up with the sequence and the history
    # it was given, or it would have ended with its reason.
    orvix9_windows_starts "$folder/orvix9-station.exe" --port "tcp://127.0.0.1:$port" \
        --history "$history" "$sequence" || fail "orvix9-station.exe did not come up"
    finish
    return "$status"
}

# orvix9_windows_results_db_check EXE NATIVE_BUILD: the Windows orvix9-test
# EXE, under Wine, sends a station's pending run to a real PostgreSQL over
# TCP, through Qt's PostgreSQL driver and libpq for Windows. The run is made
# by the Linux orvix9-test and orvix9-sim of NATIVE_BUILD (a build of the ci
# preset) with the line's database out of reach, so that it stays pending in
# the station's history; a throwaway PostgreSQL 15 cluster (trust for one
# made-up role, 127.0.0.1 only, run as nobody when this runs as root) then
# receives it, and psql counts what arrived. EXE runs with the caller's
# ORVIX9_WINE_BARE (nothing of the build on Wine's path).
orvix9_windows_results_db_check() (
    set -euo pipefail
    local exe=$1 native=$2
    local wine_run pg_bin=/usr/lib/postgresql/15/bin role=ligne database=production
    wine_run=$(dirname "${BASH_SOURCE[0]}")/wine-run
    local tester=$native/tools/orvix9-test/orvix9-test simulator=$native/tools/orvix9-sim/orvix9-sim
    local f
    for f in "$tester" "$simulator" "$pg_bin/initdb" "$pg_bin/pg_ctl" "$pg_bin/psql" "$exe"; do
        if [ ! -x "$f" ] && [ ! -f "$f" ]; then
            echo "results database check: $f is missing" >&2
            return 1
        fi
    done

    local tmp simulator_pid='' server_up='' as_owner=()
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvix9-wine-pg-XXXXXX")
    # The server may not run as root; nobody must then reach its folder.
    if [ "$(id -u)" -eq 0 ]; then
        as_owner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
        chown nobody:nogroup "$tmp"
        if ! "${as_owner[@]}" test -w "$tmp"; then
            echo "results database check: nobody cannot reach $tmp (set TMPDIR to a folder nobody can reach)" >&2
            rm -rf "$tmp"
            return 1
        fi
    fi
    # shellcheck disable=SC2317 # run by the trap
    finish() {
        [ -z "$simulator_pid" ] || kill -TERM "$simulator_pid" 2>/dev/null || true
        [ -z "$simulator_pid" ] || wait "$simulator_pid" 2>/dev/null || true
        [ -z "$server_up" ] || "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$tmp/data" -m fast -w stop >/dev/null 2>&1 || true
        rm -rf "$tmp"
    }
    trap finish EXIT

    # A run that passes, against the simulator, kept pending: the line's
    # database is a socket folder that does not exist.
    printf '%s\n' '{"name": "Sortie 1", "steps": [' \
        '    {"name": "Sortie 1", "set": {"outputs": [1], "none": true}},' \
        '    {"name": "Entrée 1", "expect": {"inputs": [1]}}]}' >"$tmp/sequence.json"
    local pty
    coproc DEVICE { exec "$simulator" --no-stdin 2>"$tmp/simulator.log"; }
    simulator_pid=$DEVICE_PID
    if ! read -r -t 60 pty <&"${DEVICE[0]}" || [ ! -e "$pty" ]; then
        echo "results database check: orvix9-sim gave no terminal" >&2
        return 1
    fi
    local history=$tmp/historique.sqlite status=0
    "$tester" --port "$pty" --history "$history" --serial SN-WINE-1 --record "$tmp/run.json" \
        --results-db "postgresql://$role@/$database?host=$tmp/absent" "$tmp/sequence.json" \
        >"$tmp/native.log" 2>&1 || status=$?
    kill -TERM "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
    simulator_pid=
    local run_id
    run_id=$(sed -n 's/.*"run_id"[[:space:]]*:[[:space:]]*"\([0-9a-f-]*\)".*/\1/p' "$tmp/run.json" 2>/dev/null | head -n 1)
    if [ "$status" -ne 0 ] || [ -z "$run_id" ] || ! grep -q -- '--send-pending' "$tmp/native.log"; then
        cat "$tmp/native.log" >&2
        echo "results database check: the Linux orvix9-test did not leave a pending run (exit code $status)" >&2
        return 1
    fi

    # The line's database: a cluster of its own on a free port of 127.0.0.1.
    local port
    port=$(orvix9_free_port)
    if ! "${as_owner[@]}" "$pg_bin/initdb" -D "$tmp/data" -U "$role" --auth=trust --no-locale \
        -E UTF8 --no-sync >"$tmp/initdb.log" 2>&1; then
        cat "$tmp/initdb.log" >&2
        echo "results database check: initdb failed" >&2
        return 1
    fi
    server_up=1
    if ! "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 120 \
        -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories='' -c fsync=off" \
        start >/dev/null 2>&1; then
        cat "$tmp/server.log" >&2 || true
        echo "results database check: PostgreSQL did not start on 127.0.0.1:$port" >&2
        return 1
    fi
    local psql=("$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$role")
    if ! "${psql[@]}" -d postgres -c "CREATE DATABASE $database" >/dev/null; then
        echo "results database check: psql could not make the database $database" >&2
        return 1
    fi

    # The Windows program sends it.
    local url="postgresql://$role@127.0.0.1:$port/$database"
    status=0
    "$wine_run" "$exe" --history "$(orvix9_windows_path "$history")" --send-pending \
        --results-db "$url" >"$tmp/windows.log" 2>&1 || status=$?
    # The run, once, with its serial and both steps.
    local arrived
    arrived=$("${psql[@]}" -d "$database" -A -t -c \
        "SELECT (SELECT count(*) FROM runs WHERE run_id = '$run_id' AND serial = 'SN-WINE-1')
             || ' ' || (SELECT count(*) FROM steps WHERE run_id = '$run_id')" 2>&1) || true
    if [ "$status" -ne 0 ] || [ "$arrived" != "1 2" ]; then
        cat "$tmp/windows.log" >&2
        echo "results database check: after $exe --send-pending (exit code $status), PostgreSQL has for run $run_id: ${arrived:-nothing} (runs and steps; 1 2 expected)" >&2
        return 1
    fi
)
