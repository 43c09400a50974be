# shellcheck shell=bash
# Sourced by scripts/windows-check and scripts/package: the panel for Windows
# in one folder with what it needs, and the checks that such a folder runs.

# orvix9_windows_bundle QT_DIR BUILD_DIR FOLDER: the panel of the cross-build
# in BUILD_DIR, Qt's libraries and plugins from QT_DIR and the mingw runtime,
# stripped, in FOLDER (windeployqt's work, done by hand). The offscreen
# platform comes along for the checks under Wine, which have no display.
orvix9_windows_bundle() {
    local qt_dir=$1 build_dir=$2 bundle=$3 panel dll
    rm -rf "$bundle"
    mkdir -p "$bundle/platforms" "$bundle/styles"
    # Qt's Windows build puts every program at the top of the build folder.
    panel=$(find "$build_dir" -maxdepth 2 -name orvix9-panel.exe | head -n 1)
    if [ -z "$panel" ]; then
        echo "no orvix9-panel.exe in $build_dir" >&2
        return 1
    fi
    cp "$panel" "$bundle/"
    for dll in Qt6Core Qt6Gui Qt6Network Qt6Widgets Qt6SerialPort; do
        cp "$qt_dir/bin/$dll.dll" "$bundle/"
    done
    cp "$qt_dir/plugins/platforms/qwindows.dll" "$qt_dir/plugins/platforms/qoffscreen.dll" "$bundle/platforms/"
    if compgen -G "$qt_dir/plugins/styles/*.dll" >/dev/null; then
        cp "$qt_dir"/plugins/styles/*.dll "$bundle/styles/"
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

# orvix9_windows_starts EXE: the panel EXE comes up under Wine
# (scripts/wine-run, COM1 to COM8 leading nowhere) and is still running 5
# seconds later. Coming up is Qt loading its platform plugin, which needs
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
    WINEDEBUG=+loaddll timeout -k 10 300 "$wine_run" "$1" 2>"$log" &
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
