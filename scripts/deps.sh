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
    # orvix9-test keeps every run in SQLite and sends it to PostgreSQL
    # through Qt's drivers; the tests start a throwaway PostgreSQL 15.
    libqt6sql6-sqlite libqt6sql6-psql postgresql-15
    # The user's guide: its Markdown made into HTML at build time (tables
    # included, hence the GitHub dialect).
    cmark-gfm
)

# What scripts/package needs to make and check the Debian package, and what
# its --try-install adds. scripts/test asks for them at its start, so that a
# user who has to run apt-get as root runs it once, not again after the build.
orvix9_package_tools=(dpkg-dev file lintian appstream desktop-file-utils)
# The device server that the tests start in front of a pseudo-terminal, to
# reach it over tcp:// and rfc2217://.
orvix9_test_tools=(ser2net)
orvix9_try_install_tools=(xvfb xauth xdotool)
# What scripts/screenshots needs beside those: a window's picture (xwd) and
# its conversion to PNG (netpbm).
orvix9_screenshot_tools=(xvfb xauth xdotool x11-apps netpbm)

# Sets orvix9_sudo to the command that runs a command as root (none for root),
# or orvix9_no_root to why there is none. sudo asks for a password on the
# controlling terminal: without one (CI, cron, su -c) it can only fail.
orvix9_root_command() {
    orvix9_sudo=() orvix9_no_root=
    [ "$(id -u)" -ne 0 ] || return 0
    orvix9_sudo=(sudo)
    if ! command -v sudo >/dev/null; then
        orvix9_no_root="sudo is not installed"
    elif sudo -n true 2>/dev/null; then
        :
    elif ! { : </dev/tty; } 2>/dev/null; then
        orvix9_no_root="sudo wants a password and there is no terminal to ask for it"
    elif ! sudo -v; then
        orvix9_no_root="sudo refused"
    fi
    [ -z "$orvix9_no_root" ]
}

orvix9_install_missing() {
    local missing=()
    local p
    for p in "${orvix9_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! orvix9_root_command; then
        echo "$(basename "$(dirname "$0")")/$(basename "$0"): cannot install ${missing[*]} ($orvix9_no_root). As root, run: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    "${orvix9_sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${orvix9_sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
