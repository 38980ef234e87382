#!/usr/bin/env bash
# A start sent while the wizard closes shows a wizard, in a prefix of its
# own: the wizard opens on its support page, its installation is held inside
# the connectivity library (its first entry slowed down with phonectl delay),
# and it is closed; its ending then waits for the installation. A plain
# start sent once its window has gone from the screen must show a wizard of
# its own within the bound, beside the closing one.
set -uo pipefail
source "$DIALIX_SOURCE/tests/support/service.sh"
export WINEPREFIX=$WINEPREFIX-closestart
source "$DIALIX_SOURCE/tests/support/wizard.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wizard_fault_prefix || exit 1
install_entry=LNYXOpenDM
# How long the closing wizard may take to end once its installation goes on.
end_ms=60000

echo "== The support installation held in the library"
wizard_start /instsupp E2E-CLOSING-PHONE /no_la
first=$wizard_pid
first_win=$(wintest Pairwell.exe pids | head -n 1)
wizard_page 5153
phonectl delay "$install_entry" 600000 1 >/dev/null || fail "the delay could not be set"
wizard_next
wizard_delay_taken "$install_entry" || fail "the installation did not reach the library"

echo "== Closed, and started again while it closes"
wintest Pairwell.exe close "$wizard_window" >/dev/null || fail "the wizard could not be closed"
wintest "$first_win" gone "$wizard_window" 30000 >/dev/null || fail "the wizard's window did not go"
kill -0 "$first" 2>/dev/null || fail "the closing wizard ended before the start: nothing held its ending"
(cd "$wizard_folder_unix" && dialix_wine "$wizard_folder\\Pairwell.exe" /no_la) &
wizard_pid=$!
wizard_pids+=("$wizard_pid")
# The new wizard is another process; a start that ended without one was
# swallowed by the closing wizard.
end=$(( $(wizard_now_ms) + wizard_show_ms ))
second=""
while [ -z "$second" ] && [ "$(wizard_now_ms)" -lt $end ]; do
  second=$(wintest Pairwell.exe pids | grep -vx "$first_win" | head -n 1)
  [ -z "$second" ] && ! kill -0 "$wizard_pid" 2>/dev/null && break
  sleep 0.1
done
shown=0
if [ -n "$second" ] && wintest "$second" wait "$wizard_window" "$wizard_show_ms" >/dev/null; then
  shown=1
  echo "   the start while closing shows wizard $second"
  # Its first page drawn, not only its window there.
  wintest "$second" waitpage "$wizard_window" "$(wizard_string 5101)" "$wizard_page_ms" >/dev/null ||
    fail "the wizard started while the other closed did not show its welcome page"
  wizard_snap wizard-start-while-closing
else
  fail "the start sent while the wizard closed showed no wizard"
fi

echo "== The closing wizard ends once its installation goes on"
phonectl clear-faults >/dev/null
wizard_finish "$first" "$end_ms" || fail "the closed wizard did not end within the bound"
if [ $shown = 1 ]; then
  wizard_button 1003
  wizard_finish "$wizard_pid" 30000 || fail "Cancel did not end the wizard started while the other closed"
fi

[ $failures = 0 ] && echo "wizard start while closing: all passed"
exit $failures
