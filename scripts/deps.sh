# Sourced by scripts/run and scripts/test: installs the Debian packages that the
# project needs, and only when one of them is missing.

orvix9_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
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
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
