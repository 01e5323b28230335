# Shared by ./run and ./test: installs what the build needs on a fresh Debian machine.
# shellcheck shell=bash

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages: ${missing[*]} (run as root to install them, or install them yourself)" >&2
        return 1
    fi
    echo "installing: ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# configure_and_build DIR [TARGET] -- [CMAKE OPTIONS]
configure_and_build() {
    local dir=$1 target=${2:-all}
    shift 2
    [ "${1:-}" = -- ] && shift
    local generator=()
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
        generator=(-G Ninja)
    fi
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
    cmake --build "$dir" --target "$target" -j "$(nproc)"
}

# quietly COMMAND...: runs a command that says nothing unless it fails; then what it said is
# shown and the status returned.
quietly() {
    local log status=0
    log=$(mktemp)
    "$@" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || cat "$log" >&2
    rm -f "$log"
    return "$status"
}

# show_form_preview FILE OFFSET: what a run printed to FILE from OFFSET on, as it stands on
# the paper: code page 437 shown as UTF-8, in a frame with a ruler of the form's 70 columns,
# so that it fits an 80-column terminal.
show_form_preview() {
    local file=$1 offset=$2 line n=0 width=70
    # Characters, not bytes, decide the padding: count them in a UTF-8 locale.
    local LC_ALL=C.UTF-8
    local size
    size=$(stat -c %s "$file" 2>/dev/null || echo 0)
    if [ "$size" -le "$offset" ]; then
        echo "No printer port on this machine: nothing was printed to $file."
        return 0
    fi
    local border tens="" units=""
    border=$(printf '%*s' "$width" '' | tr ' ' '-')
    for n in 1 2 3 4 5 6 7; do tens+="         $n"; done
    for n in 1 2 3 4 5 6 7; do units+="1234567890"; done
    echo "No printer port on this machine: the form went to"
    echo "$file. On the paper it stands so:"
    echo
    printf '     %s\n     %s\n    +%s+\n' "$tens" "$units" "$border"
    n=0
    while IFS= read -r line || [ -n "$line" ]; do
        n=$((n + 1))
        local pad=$((width - ${#line}))
        [ "$pad" -ge 0 ] || pad=0
        printf '%3d |%s%*s|\n' "$n" "$line" "$pad" ''
    done < <(tail -c +"$((offset + 1))" "$file" | iconv -f CP437 -t UTF-8 | tr -d '\r')
    printf '    +%s+\n\n' "$border"
    local name
    name=$(basename "$file")
    # A laser or inkjet printer takes no plain bytes: the form goes on the grid of 10
    # characters and 6 lines per inch, as transfer itself prints through CUPS, in UTF-8.
    echo "The file keeps every form printed to it. To print it later on a laser or inkjet"
    echo "printer, on the form's grid (half an inch from the paper's top and left edges):"
    echo "  iconv -f CP437 -t UTF-8 $name | lp -o document-format=text/plain \\"
    echo "    -o cpi=10 -o lpi=6 -o page-left=36 -o page-top=36 \\"
    echo "    -o page-right=0 -o page-bottom=0"
    echo "On a printer that takes the bytes as they are (a needle printer on a raw queue):"
    echo "  lp -o raw $name"
}

# What the web edition's build needs: Emscripten and the font it cuts down.
ensure_web_packages() {
    ensure_packages emscripten esbuild python3-fonttools python3-brotli fonts-dejavu-core "$@"
}

# What its tests need besides: Chromium and the browser driver pinned in
# web/package-lock.json, through npm (node may come from elsewhere than Debian, with npm of
# its own). The site itself ships no npm package.
ensure_web_test_packages() {
    ensure_web_packages chromium-headless-shell "$@"
    command -v npm >/dev/null 2>&1 || ensure_packages npm
    if [ ! -d web/node_modules/puppeteer-core ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
        (cd web && npm ci --ignore-scripts --no-audit --no-fund >&2)
    fi
}
