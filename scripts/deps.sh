#!/usr/bin/env bash
# Installs the Debian packages of scripts/deps.txt that are missing. Safe to repeat: when
# everything is there it changes nothing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

missing=()
while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done < "$here/deps.txt"

# The locale the server tests run libpq in (its messages and the server's in German).
locale=de_DE.UTF-8
has_locale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }

if ((${#missing[@]} == 0)) && has_locale; then
    exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null; then
        sudo=(sudo)
    else
        echo "Missing, and this account cannot install them: ${missing[*]} ${locale}" >&2
        exit 1
    fi
fi
if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! has_locale; then
    echo "Making the locale ${locale}"
    "${sudo[@]}" localedef -i de_DE -f UTF-8 "${locale}"
fi
