#!/usr/bin/env bash
# tests/package/check_readme.sh: the commands of the README's part for users, taken from it
# as a user copies them and run in a fresh folder: each does what the README says. The
# printing recipes with a QUEUE are run against a private CUPS server by
# tests/printing/check_cups.sh; ./test is what runs this.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
readme=$source_dir/README.md
WORK=$(mktemp -d)
TMUX_SOCKET=readme-$$
cleanup() {
    tmux_stop
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$source_dir/tests/lib/tmux_session.sh"

# The users' part: everything before the reference.
users_part() { sed -n '1,/^## Reference/p' "$readme"; }
# The lines of its code blocks in LANGUAGE (sh, conf).
blocks() { users_part | sed -n "/^\`\`\`$1\$/,/^\`\`\`\$/p" | grep -v '^```'; }

echo "-- the settings file, copied as it stands"
mkdir -p "$WORK/config/console"
blocks conf >"$WORK/config/console/printers.conf"
port=$(cd "$WORK" && env -u LPT1 XDG_CONFIG_HOME="$WORK/config" "$source_dir/build/bin/transfer" --printer)
[ "$port" = cups:Office ] || fail "the README's settings file sets port 1 to '$port', not cups:Office"

checked=0
while IFS= read -r line; do
    command=${line%%#*}
    command=${command%"${command##*[![:space:]]}"}
    [ -n "$command" ] || continue
    folder=$WORK/run-$checked
    mkdir -p "$folder"
    checked=$((checked + 1))
    case "$command" in
        ./test | *QUEUE* | *" PDF "* | *"lp -d PDF"*)
            # ./test runs this; the recipes run against the private CUPS server.
            ;;
        "./run PROGRAM [ARGUMENT...]") ;;
        "./run transfer --printer")
            out=$(cd "$folder" && setsid "$source_dir/run" transfer --printer </dev/null 2>/dev/null) ||
                fail "$command: status $?"
            [ -n "$out" ] || fail "$command: no answer"
            ;;
        "./run transfer --test-page")
            # Without a terminal, and wherever port 1 goes on this machine.
            (cd "$folder" && setsid "$source_dir/run" transfer --test-page </dev/null >"$folder/said" 2>&1) ||
                fail "$command: status $?: $(cat "$folder/said")"
            grep -q "^Die Testseite geht an den Drucker.$" "$folder/said" || fail "$command: $(cat "$folder/said")"
            ;;
        "./run lotto" | "./run guess" | "./run transfer")
            program=${command#./run }
            case $program in
                lotto) prompt="NOCHMALS \(J/N\)\?" ;;
                guess) prompt="^J/N\? *$" ;;
                transfer) prompt="RETURN   drücken\?" ;;
            esac
            tmux_start "cd $folder && $source_dir/run $program"
            wait_for "$prompt" 120
            send C-c
            [ "$(wait_status 10)" = 3 ] || fail "$command: Ctrl-C did not end it with status 3"
            wait_for '^\*Break$'
            tmux_stop
            ;;
        "./run web")
            tmux_start "cd $folder && PORT=0 $source_dir/run web > $folder/address"
            for _ in $(seq 1200); do
                [ -s "$folder/address" ] && break
                sleep 0.1
            done
            address=$(head -1 "$folder/address")
            [ -n "$address" ] || fail "$command: no address"
            curl -fsS "${address}lotto.html" | grep -q "Lottozahlen" || fail "$command: no lotto page at $address"
            tmux_stop
            ;;
        *)
            fail "the README shows a command this check does not know: $command"
            ;;
    esac
done < <(blocks sh)
[ "$checked" -gt 5 ] || fail "only $checked commands found in the README"
echo "the README's commands for users do what it says ($checked lines)"
