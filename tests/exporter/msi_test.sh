#!/bin/bash
# The exporter's MSI as an operator runs it, under Wine's msiexec: installed
# with properties, the service started by the installer and scraped, the
# pages and rules in its folder; upgraded by newer MSIs built from the same
# source (the settings kept unless given again), a downgrade refused; and
# uninstalled, leaving the files and keys of the machine as they were.
#   msi_test.sh PREFIX MSI SIMULATOR SOURCE_ROOT MAKE_MSI [CMAKE_ARGS...]
# MAKE_MSI and CMAKE_ARGS build another version of the MSI (cmake
# CMAKE_ARGS -DVERSION=... -DSTAGE=... -DOUTPUT=... -P MAKE_MSI).
. "$(dirname "$0")/../support/shell/exporter_lib.sh"
msi=$2
source_root=$4
make_msi=$5
shift 5
make_arguments=("$@")
for tool in msiinfo curl; do command -v $tool >/dev/null || fail "$tool is not installed"; done

property() {  # MSI NAME
  msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name {print $2}'
}
version=$(property "$msi" ProductVersion)
[[ $version =~ ^([0-9]+\.[0-9]+\.)([0-9]+)$ ]] || fail "the MSI's version is '$version'"
# The properties an operator sets reach the elevated part of an install.
secure=";$(property "$msi" SecureCustomProperties);"
for name in LISTEN_ADDRESS LISTEN_PORT EXTRA_FLAGS ADD_FIREWALL_RULE; do
  [[ $secure == *";$name;"* ]] || fail "$name is not in SecureCustomProperties ($secure)"
done
# An install whose service cannot be created fails (the Vital bit, which the
# build sets, as wixl does not).
error_control=$(msiinfo export "$msi" ServiceInstall | tr -d '\r' | awk -F'\t' '$2 == "pylix_exporter" {print $6}')
[[ $error_control =~ ^[0-9]+$ ]] && [ $((error_control & 0x8000)) -ne 0 ] ||
  fail "the service is not vital (ErrorControl '$error_control')"

# An MSI of the same source with the version's last number raised by STEP.
newer_msi() {  # STEP
  local next="${version%.*}.$((${version##*.} + $1))"
  cmake "${make_arguments[@]}" -DVERSION="$next" -DSTAGE="$work/stage-$next" \
    -DOUTPUT="$work/pylix_exporter-$next.msi" -P "$make_msi" >"$work/make-$next.txt" 2>&1 ||
    fail "building the MSI $next: $(cat "$work/make-$next.txt")"
  echo "$work/pylix_exporter-$next.msi"
}

free_port() {  # AFTER
  local p=$1
  listening() { awk -v port="$(printf ':%04X' "$1")" '$4 == "0A" && index($2, port) {found = 1} END {exit !found}' /proc/net/tcp; }
  while listening $p; do p=$((p + 1)); done
  echo $p
}
port_a=$(free_port $((20000 + ($$ + 3571) % 20000)))
port_b=$(free_port $((port_a + 1)))

# msiexec ACTION MSI [PROPERTIES...]: its exit status; its log and the
# trace of the custom actions' commands in $work/LABEL.*.
step=0
msiexec_run() {  # ACTION MSI [PROPERTY=VALUE...]
  local action=$1 package=$2
  shift 2
  step=$((step + 1))
  WINEDEBUG=-all,trace+msi,fixme+netsh sh "$wine_run" "$prefix" msiexec "$action" "$(winepath -w "$package")" /qn \
    /l* "$(winepath -w "$work/$step.log")" "$@" >"$work/$step.out" 2>"$work/$step.trace"
}
# On failure: the MSI removed, and whatever it left of the service too, so
# that the tests after this one find the prefix as it was.
installed=
at_exit '[ -z "$installed" ] || msiexec_run /x "$installed"; leave_no_exporter'
leave_no_exporter() {
  local key
  for key in $(uninstall_entries); do
    WINEDEBUG=-all sh "$wine_run" "$prefix" msiexec /x "${key##*\\}" /qn >/dev/null 2>&1
  done
  if [ -n "$(service_state)" ]; then
    { wine sc stop pylix_exporter; sleep 1; wine sc delete pylix_exporter; } </dev/null >/dev/null 2>&1
  fi
  if find_install_dir; then rm -rf "$install_dir"; fi
  reg delete 'HKLM\Software\pylix' /f >/dev/null
  reg delete "$event_source" /f >/dev/null
}
event_source='HKLM\System\CurrentControlSet\Services\EventLog\Application\pylix_exporter'

# The commands the installer ran itself (Wine's sc and netsh are stubs that
# accept and forget what they are told; their command lines are all there
# is to check): HANDLE_CustomType50 is the msi trace's line for each.
commands() {
  tr -d '\r' <"$work/$step.trace" | sed -n 's/^.*:HANDLE_CustomType50 exe L"\(.*\)" arg L"\(.*\)"$/\1 \2/p' |
    sed -e 's/\\"/"/g' -e 's/\\\\/\\/g'
}
ran() {  # TEXT
  commands | grep -qF -- "$1" || fail "step $step did not run '$1'; it ran: $(commands)"
}
did_not_run() {  # TEXT
  if commands | grep -qF -- "$1"; then fail "step $step ran '$1'"; fi
}

# Wine's reg is a 32-bit program; in a 64-bit prefix it reads the 64-bit view,
# where a 64-bit MSI writes and which holds the 32-bit one, only when told.
reg_view=()
[ -d "$prefix/drive_c/windows/syswow64" ] && reg_view=(/reg:64)
reg() { wine reg "$@" "${reg_view[@]}" </dev/null 2>/dev/null | tr -d '\r'; }

install_dir=
find_install_dir() {
  for dir in "Program Files" "Program Files (x86)"; do
    [ -d "$prefix/drive_c/$dir/pylix_exporter" ] && { install_dir="$prefix/drive_c/$dir/pylix_exporter"; return 0; }
  done
  return 1
}
service_command_line() {
  reg query 'HKLM\System\CurrentControlSet\Services\pylix_exporter' /v ImagePath |
    sed -n 's/^ *ImagePath *REG_[A-Z_]* *//p'
}
service_state() { wine sc query pylix_exporter </dev/null 2>/dev/null | tr -d '\r' | awk '$1 == "STATE" {print $4}'; }
# Waits until PORT serves the board read: the service started by the
# installer, pylix.dll beside it starting the simulator.
serves_board() {  # PORT
  local tries=0
  until curl -s -m 30 -o "$work/metrics.txt" "http://127.0.0.1:$1/metrics" &&
        [ "$(sample "$work/metrics.txt" pylix_up)" = 1 ]; do
    tries=$((tries + 1))
    [ $tries -le 60 ] || fail "nothing serves the board on port $1 (service $(service_state): $(service_command_line))"
    sleep 0.5
  done
}
uninstall_entries() {
  reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | grep -i 'Uninstall\\{' |
    while read -r key; do reg query "$key" /v DisplayName | grep -q 'pylix exporter' && echo "$key"; done
}
displayed_version() {  # KEY
  reg query "$1" /v DisplayVersion | awk '$1 == "DisplayVersion" {print $3}'
}

# The machine as the installer finds it: the keys of HKLM\Software and of
# the services, and the files of Program Files, ProgramData and the
# installer's own cache (whose folder, as on Windows, stays once made).
# The installer's own empty bookkeeping keys, which every Windows machine has
# and a new prefix gets at its first install, are left out; a product's,
# component's or upgrade code's key under them still counts.
installer_roots='^\[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer|Microsoft\\Windows\\CurrentVersion\\Installer)(\\(Features|Products|UpgradeCodes|UserData(\\S-1-5-18(\\(Components|Products))?)?))?\]$'
# NOTE: Wine's msiexec deletes the keys that a removed value leaves empty,
# up the tree: the event source's key goes, and with it the Event Log's
# Application key when no other source is in it (on Windows it always holds
# others). Whether a new prefix has that key depends on the tests before
# this one (the service's install makes it): it is left out.
event_log_root='^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Eventlog\\Application\]$'
# Wine's crypt32 makes the machine's certificate stores' keys the first time
# a program of the prefix opens them, which a test beside this one may do
# while it runs: the installer never writes there.
certificate_stores='^\[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates(\\|\])'
snapshot() {  # NAME
  local key file
  for key in 'HKLM\Software' 'HKLM\System\CurrentControlSet\Services'; do
    file="$work/$1-$(echo "$key" | tr '\\' _).reg"
    wine reg export "$key" "$(winepath -w "$file")" /y "${reg_view[@]}" </dev/null >/dev/null 2>&1 ||
      fail "reg export $key"
    iconv -f utf-16 -t utf-8 "$file" | tr -d '\r' | grep '^\[' | grep -v -E "$installer_roots" | grep -v -i -E "$event_log_root" |
      grep -v -i -E "$certificate_stores" | sort
  done >"$work/$1.keys"
  (cd "$prefix/drive_c" && { find "Program Files" "Program Files (x86)" ProgramData; find windows/Installer -mindepth 1; } \
    2>/dev/null | sort) >"$work/$1.files"
}

simulator_registered_and_stopped
if find_install_dir || [ -n "$(service_state)" ]; then fail "an exporter is installed before the test"; fi
snapshot before

# --- Install, with the three properties ------------------------------------------
msiexec_run /i "$msi" LISTEN_ADDRESS=127.0.0.1 LISTEN_PORT=$port_a "EXTRA_FLAGS=--read-wait-ms 10000" ||
  fail "msiexec /i: $(tail -5 "$work/$step.log" | tr -d '\0')"
installed=$msi
find_install_dir || fail "no pylix_exporter folder in Program Files"
(cd "$install_dir" && find . -type f | sort) >"$work/installed.txt"
printf '%s\n' ./exporter-fleet.md ./exporter-landing.png ./exporter.md ./prometheus/pylix-dashboard.json ./prometheus/pylix.rules.yml \
  ./pylix.dll ./pylix_exporter.exe | diff - "$work/installed.txt" >"$work/diff.txt" ||
  fail "the installed files differ from the MSI's list: $(cat "$work/diff.txt")"
for shipped in prometheus/pylix.rules.yml prometheus/pylix-dashboard.json; do
  cmp -s "$install_dir/$shipped" "$source_root/packaging/$shipped" || fail "the installed $shipped is not the source's"
done
[ "$(service_state)" = RUNNING ] || fail "the installer did not start the service: $(service_state)"
case "$(service_command_line)" in
  *'pylix_exporter.exe service --web.listen-address 127.0.0.1:'$port_a' --read-wait-ms 10000'*) ;;
  *) fail "the service's command line: $(service_command_line)" ;;
esac
serves_board $port_a
ran 'sc.exe failure pylix_exporter reset= 86400 actions= restart/10000/restart/10000/restart/60000'
ran 'netsh.exe advfirewall firewall add rule name="pylix_exporter" dir=in action=allow protocol=TCP localport='$port_a
ran 'program="C:\Program Files'
reg query "$event_source" /v EventMessageFile | grep -q 'REG_[A-Z_]*SZ .*\\pylix_exporter\\pylix_exporter\.exe$' ||
  fail "no event source whose messages are the installed program: $(reg query "$event_source")"
entries=$(uninstall_entries)
[ "$(echo "$entries" | wc -w)" = 1 ] && [ "$(displayed_version "$entries")" = "$version" ] ||
  fail "Programs and Features lists '$entries' ($(displayed_version "$entries")), not one of version $version"
echo "installed $version: the service serves port $port_a"

# --- The operator pages in the MSI's folder ---------------------------------------
# Every relative link leads to a file of the folder, and nothing names a
# folder of the source tree.
source_folders=$(cd "$source_root" && find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name build -printf '%f\n' |
  paste -sd'|')
for page in "$install_dir"/*.md; do
  for link in $(grep -o '](\([^)#: ]*\)' "$page" | sed 's/^](//'); do
    [ -e "$install_dir/$link" ] || fail "$(basename "$page") links to $link, which the MSI's folder lacks"
  done
  named=$(grep -n -E "(^|[^A-Za-z0-9_.-])($source_folders)/" "$page" | head -3)
  [ -z "$named" ] || fail "$(basename "$page") names the source tree: $named"
done

# --- Upgrade: settings kept, then replaced by new ones ------------------------------
next=$(newer_msi 1)
msiexec_run /i "$next" || fail "upgrading to $(property "$next" ProductVersion): $(tail -5 "$work/$step.log" | tr -d '\0')"
installed=$next
case "$(service_command_line)" in
  *'service --web.listen-address 127.0.0.1:'$port_a' --read-wait-ms 10000'*) ;;
  *) fail "the upgrade did not keep the settings: $(service_command_line)" ;;
esac
serves_board $port_a
ran 'localport='$port_a
entries=$(uninstall_entries)
[ "$(echo "$entries" | wc -w)" = 1 ] && [ "$(displayed_version "$entries")" = "$(property "$next" ProductVersion)" ] ||
  fail "after the upgrade Programs and Features lists '$entries' ($(displayed_version "$entries"))"

last=$(newer_msi 2)
msiexec_run /i "$last" LISTEN_PORT=$port_b ADD_FIREWALL_RULE=0 ||
  fail "upgrading to $(property "$last" ProductVersion): $(tail -5 "$work/$step.log" | tr -d '\0')"
installed=$last
case "$(service_command_line)" in
  *'service --web.listen-address 127.0.0.1:'$port_b' --read-wait-ms 10000'*) ;;
  *) fail "the upgrade's own LISTEN_PORT did not win: $(service_command_line)" ;;
esac
serves_board $port_b
if curl -s -m 5 -o /dev/null "http://127.0.0.1:$port_a/metrics"; then fail "the old port still serves"; fi
ran 'firewall delete rule name="pylix_exporter"'
did_not_run 'firewall add rule'
echo "upgraded twice: settings kept, then port $port_b given"

# --- A downgrade is refused and changes nothing -------------------------------------
if msiexec_run /i "$msi"; then fail "the older MSI $version installed over a newer one"; fi
[ "$(uninstall_entries | wc -w)" = 1 ] || fail "the refused downgrade left two products"
serves_board $port_b

# --- Uninstall ----------------------------------------------------------------------
msiexec_run /x "$last" || fail "msiexec /x: $(tail -5 "$work/$step.log" | tr -d '\0')"
installed=
ran 'firewall delete rule name="pylix_exporter"'
did_not_run 'sc.exe failure'
[ -z "$(service_state)" ] || fail "the service is still there: $(service_state)"
if curl -s -m 5 -o /dev/null "http://127.0.0.1:$port_b/metrics"; then fail "port $port_b still serves"; fi
snapshot after
diff "$work/before.files" "$work/after.files" >"$work/diff.txt" || fail "uninstall left files: $(cat "$work/diff.txt")"
diff "$work/before.keys" "$work/after.keys" >"$work/diff.txt" || fail "uninstall left keys: $(cat "$work/diff.txt")"
echo "uninstalled: no file, key or service left"
