# Sourced by scripts/run and scripts/test: installs the Debian packages that the
# project needs, and only when one of them is missing. Where they cannot be
# installed from here (no sudo, or sudo refused), it says what to run as root
# and stops.

orvix9_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    # Qt's Gui package looks for XKB at every configure; nothing here uses it,
    # but without it each configure says "Could NOT find XKB".
    libxkbcommon-dev
    # Qt's own dialogs in French: qtbase_fr.
    qt6-translations-l10n
    # Liberation Sans stands in for Arial, metric for metric.
    fonts-liberation
)

orvix9_install_missing() {
    local missing=()
    local p
    for p in "${orvix9_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=() why=
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
        # sudo asks for a password on the controlling terminal: without one
        # (CI, cron, su -c) it can only fail.
        if ! command -v sudo >/dev/null; then
            why="sudo is not installed"
        elif sudo -n true 2>/dev/null; then
            :
        elif ! { : </dev/tty; } 2>/dev/null; then
            why="sudo wants a password and there is no terminal to ask for it"
        elif ! sudo -v; then
            why="sudo refused"
        fi
    fi
    if [ -n "$why" ]; then
        echo "$(basename "$(dirname "$0")")/$(basename "$0"): cannot install ${missing[*]} ($why). As root, run: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
