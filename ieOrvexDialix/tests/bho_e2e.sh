#!/usr/bin/env bash
# The helper object registered beside the real service: its registry entries
# after registration and unregistration, and a number on a page called
# through it: the service opens the outgoing-call window with that number.
# The host runs in Wine's virtual desktop "ie_bho_e2e" (the service inherits
# it), where the call window is pictured.
set -uo pipefail
source "$DIALIX_SOURCE/tests/support/service.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
serial=E2E-BHO-1
number="040 765 4321"
clsid='{15C2DE55-9796-4657-AAA5-EB605D6C5F9A}'
bho_key="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\$clsid"
toolbar_key='HKLM\SOFTWARE\Microsoft\Internet Explorer\Toolbar'
phonectl() { dialix_wine "$DIALIX_BIN/phonectl.exe" "$@" | tr -d '\r'; }
export DIALIX_DESKTOP=ie_bho_e2e
wintest() { dialix_wine "$DIALIX_BIN/dialix_wintest.exe" OrvexDialixService.exe "$@" | tr -d '\r'; }
install="$WINEPREFIX/drive_c/bho e2e/Orvex Dialix"
out_file=$(mktemp)
cleanup() {
  rm -f "$out_file"
  wintest close "Orvex Dialix - Outgoing call" >/dev/null 2>&1
  phonectl remove "$serial" >/dev/null 2>&1
  rm -rf "$WINEPREFIX/drive_c/bho e2e"
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"Orvex Dialix"/data/E2E-BHO-*
}
dialix_on_exit cleanup

dialix_client wait-exit 30000 >/dev/null || fail "a service from before still runs"
dialix_wine reg delete 'HKCU\SOFTWARE\Orvex Dialix' /v HighlightNumbers /f >/dev/null 2>&1
dialix_register_service || fail "service registration failed"
dialix_register_plugin || fail "plug-in registration failed"

option=$(dialix_reg_query 'HKCU\SOFTWARE\Orvex Dialix' /v HighlightNumbers)
echo "$option" | grep -q 'REG_DWORD *0x1' || fail "HighlightNumbers after registration: $option"
noexp=$(dialix_reg_query "$bho_key" /v NoExplorer)
echo "$noexp" | grep -q 'REG_DWORD *0x1' || fail "NoExplorer after registration: $noexp"
band=$(dialix_reg_query "$toolbar_key" /v "$clsid")
echo "$band" | grep -q "$clsid" || fail "the Toolbar value after registration: $band"
server=$(dialix_reg_query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve)
echo "$server" | grep -qi 'ieOrvexDialix.dll' || fail "the helper object's server: $server"

mkdir -p "$install"
dialix_reg_add 'HKLM\SOFTWARE\Orvex Dialix\Sutrel' /v ApplicationPath1 /d "$(dialix_winpath "$install")" ||
  fail "the installation folder could not be set"
phonectl plug "$serial" --model "E2E Model" --manufacturer Maker --name "Band Phone" >/dev/null || fail "no phone"

# explorer hands the desktop to the host and returns at once: the host's own
# output tells how far it got. A host that failed while Wine could not start
# a program (the host, or the service COM starts for it) is tried again, as
# any Wine run is.
for try in 1 2 3; do
  lost=$(dialix_lost_runs)
  dialix_wine explorer /desktop=ie_bho_e2e,1024x768 "$(dialix_winpath "$DIALIX_BIN/bho_e2e_host.exe")" \
    "$number" 2>&1 | stdbuf -oL tr -d '\r' >"$out_file" &
  explorer=$!
  dialix_wait_for_line "$out_file" '^host result: ' 180000 || { fail "the helper object's host did not finish"; break; }
  grep -q '^host result: 0$' "$out_file" && break
  [ "$try" -lt 3 ] && [ "$(dialix_lost_runs)" -gt "$lost" ] || break
  cat "$out_file"
  # Tried again only once no service runs: a client that comes while one ends
  # reaches a server that is gone. The service holds the desktop's output.
  dialix_client wait-exit 30000 >/dev/null && dialix_wait_for_exit 60000 "$explorer" || break
  echo "dialix: the helper object's host failed while a Wine run could not start; Wine run tried again" \
    >>"$DIALIX_WINE_LOG"
done
cat "$out_file"
grep -q '^host result: 0$' "$out_file" || fail "the helper object's host failed"
grep -q "^menu's first line: 0407654321\$" "$out_file" || fail "the menu did not show the number it dials first"
wintest wait "Orvex Dialix - Outgoing call" 30000 || fail "no outgoing-call window"
got=$(wintest text "Orvex Dialix - Outgoing call" 201)
[ "$got" == "0407654321" ] || fail "the call window holds '$got', not the number"
dialix_snap ie-bho-call >/dev/null || fail "no screenshot ie-bho-call"
wintest close "Orvex Dialix - Outgoing call" >/dev/null

dialix_unregister_plugin || fail "plug-in unregistration failed"
dialix_key_exists "$bho_key" && fail "the helper object's key stayed"
dialix_wine reg query "$toolbar_key" /v "$clsid" >/dev/null 2>&1 && fail "the Toolbar value stayed"
dialix_key_exists 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects' ||
  fail "the Browser Helper Objects key went"
dialix_key_exists "$toolbar_key" || fail "the Toolbar key went"
dialix_register_plugin || fail "plug-in registration failed"
dialix_end_services
dialix_wait_for_exit 60000 "$explorer" || fail "the host's desktop did not end"

[ "$failures" == 0 ] && echo "helper object e2e: all passed"
exit $((failures > 0))
