#!/usr/bin/env bash
# Printing through a real print system: a private CUPS server of the test's own, on a loopback
# port, with its configuration, spool and logs in a temporary folder (the machine's own printing
# set-up is not touched). Its printers write what they print into that folder, after the real
# filter chain (pdftopdf) has laid out the job: one printer with A4 and A3 paper, one with Letter
# only, one with A4 both with margins and borderless. The test prints with tilora-cli and looks at
# the printed files and at the options the filters were started with.
# Needs cupsd and lpadmin (cups-daemon, cups-client), pdftopdf (cups-filters), poppler-utils,
# ImageMagick's convert and python3 (for a free port).
# Usage: cups_print_test.sh <path of tilora-cli> <fixtures folder>
set -euo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d)
chmod 755 "$work"
cupsd_pid=""

cleanup() {
  [[ -n "$cupsd_pid" ]] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  [[ -s "$work/logs/error_log" ]] && tail -n 20 "$work/logs/error_log" | sed 's/^/  cupsd: /' >&2
  exit 1
}

eventually() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work"/{conf,spool,cache,state,logs,out}
chmod 777 "$work/out"
cat >"$work/conf/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
LogLevel debug
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$work/conf/cups-files.conf" <<CONF
ServerRoot $work/conf
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/state
TempDir $work/spool
ErrorLog $work/logs/error_log
AccessLog $work/logs/access_log
PageLog $work/logs/page_log
Printcap $work/state/printcap
FileDevice Yes
ServerBin /usr/lib/cups
DataDir /usr/share/cups
CONF

# Before the server runs: nothing answers on its port.
export CUPS_SERVER="127.0.0.1:$port" HOME="$work" CUPS_USER=tilora-test
list=$("$cli" printers 2>"$work/stderr") || fail "printers failed without a print system"
[[ -z "$list" ]] || fail "printers without a print system: $list"
grep -qx "No print system (CUPS) answers." "$work/stderr" ||
  fail "no word about the missing print system: $(cat "$work/stderr")"

cupsd -f -c "$work/conf/cupsd.conf" -s "$work/conf/cups-files.conf" >"$work/logs/stdout" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER="127.0.0.1:$port"
# No user or system client configuration may point elsewhere.
export HOME="$work" CUPS_USER=tilora-test
eventually sh -c 'lpstat -r 2>/dev/null | grep -q "is running"' || fail "cupsd did not start"

# A print system without printers.
"$cli" printers >/dev/null 2>"$work/stderr" || fail "printers failed without printers"
grep -qx "No printer is set up." "$work/stderr" ||
  fail "no word about the missing printer: $(cat "$work/stderr")"

sed -e '/A4\/A4\|A3\/A3/d' -e 's/^\(\*Default[A-Za-z]*\): A4$/\1: Letter/' \
  "$fixtures/pdf_file_printer.ppd" >"$work/letter.ppd"
lpadmin -p tilora-pdf -E -v "file://$work/out/a4.pdf" -P "$fixtures/pdf_file_printer.ppd" 2>/dev/null ||
  fail "cannot add the A4 printer"
lpadmin -p letter-only -E -v "file://$work/out/letter.pdf" -P "$work/letter.ppd" 2>/dev/null ||
  fail "cannot add the Letter printer"
lpadmin -p borderless -E -v "file://$work/out/borderless.pdf" -P "$fixtures/borderless_printer.ppd" \
  2>/dev/null || fail "cannot add the borderless printer"
lpadmin -d tilora-pdf || fail "cannot set the default printer"

# A project of two photos on A4, made the way a user of the command line makes it.
convert -size 1200x800 gradient:'#c04020-#2040c0' "$work/wide.jpg"
convert -size 800x1200 plasma:'#30a050-#e0d020' -seed 3 "$work/tall.jpg" 2>/dev/null ||
  convert -size 800x1200 gradient:'#30a050-#e0d020' "$work/tall.jpg"
"$cli" collage -o "$work/trip.tilora" --paper A4 --seed 1 "$work/wide.jpg" "$work/tall.jpg" >/dev/null ||
  fail "cannot make the project"

# Waits until every job has left the queue and returns the printed file's path.
printed() {
  eventually sh -c '[ -z "$(lpstat -o 2>/dev/null)" ]' || fail "jobs still queued: $(lpstat -o)"
  eventually test -s "$1" || fail "nothing printed into $1"
}

# --- the printers, the default one marked ---
list=$("$cli" printers) || fail "printers failed"
grep -qx "tilora-pdf (default)" <<<"$list" || fail "default printer not marked: $list"
grep -qx "letter-only" <<<"$list" || fail "second printer missing: $list"
grep -qx "borderless" <<<"$list" || fail "third printer missing: $list"

# --- three copies on the default printer: A4 pages with the photos embedded as JPEG ---
out=$("$cli" print "$work/trip.tilora" --copies 3 2>"$work/stderr") || fail "print failed: $(cat "$work/stderr")"
grep -q "Sent trip.tilora to tilora-pdf" <<<"$out" || fail "unexpected answer: $out"
printed "$work/out/a4.pdf"
info=$(pdfinfo "$work/out/a4.pdf")
grep -Eq "^Pages: +3$" <<<"$info" || fail "not three copies: $info"
grep -Eq "^Page size: +595(\.[0-9]+)? x 841\.89|^Page size: +595 x 842" <<<"$info" ||
  fail "not an A4 page: $info"
jpegs=$(pdfimages -list -f 1 -l 1 "$work/out/a4.pdf" | awk 'NR > 2 && $9 == "jpeg"' | wc -l)
((jpegs == 2)) || fail "expected both photos as JPEG on the page, found $jpegs"
# The printer's unprintable margin (12 pt) is wider than the collage's 3 mm frame.
grep -q "warning: the printer cannot print the outer 4.23 mm" "$work/stderr" ||
  fail "no margin warning: $(cat "$work/stderr")"

# --- a printer without the page's paper: fitted to its Letter paper on request ---
"$cli" print "$work/trip.tilora" -P letter-only --fit 2>"$work/stderr" >/dev/null ||
  fail "fitted print failed: $(cat "$work/stderr")"
grep -q "has no paper of 210 x 297 mm; the page is fitted" "$work/stderr" ||
  fail "no note about the missing paper: $(cat "$work/stderr")"
printed "$work/out/letter.pdf"
info=$(pdfinfo "$work/out/letter.pdf")
grep -Eq "^Page size: +612 x 792" <<<"$info" || fail "not fitted to Letter: $info"
grep -Eq "^Pages: +1$" <<<"$info" || fail "one copy expected: $info"

# --- A4 with margins and borderless under one name: the job asks for the borderless entry ---
out=$("$cli" print "$work/trip.tilora" -P borderless 2>"$work/stderr") ||
  fail "borderless print failed: $(cat "$work/stderr")"
job=$(sed -n 's/.*(job \([0-9]*\),.*/\1/p' <<<"$out")
[[ -n "$job" ]] || fail "no job id in: $out"
printed "$work/out/borderless.pdf"
[[ ! -s "$work/stderr" ]] || fail "no warning expected on borderless paper: $(cat "$work/stderr")"
# The scheduler starts the filters with the page size the job asked for.
options=$(grep -a "\[Job $job\] argv\[5\]=" "$work/logs/error_log" | head -n 1)
[[ -n "$options" ]] || fail "no filter options logged for job $job"
grep -q "PageSize=A4.Borderless" <<<"$options" || fail "not the borderless page size: $options"

# --- failures: a missing printer, a printer that refuses jobs, bad usage ---
status=0
"$cli" print "$work/trip.tilora" -P no-such-printer 2>"$work/stderr" || status=$?
((status == 1)) || fail "missing printer: exit $status"
grep -q 'There is no printer named "no-such-printer".' "$work/stderr" ||
  fail "missing printer message: $(cat "$work/stderr")"

cupsreject letter-only || fail "cannot make the printer refuse jobs"
status=0
"$cli" print "$work/trip.tilora" -P letter-only 2>"$work/stderr" || status=$?
((status == 1)) || fail "refused job: exit $status"
grep -q 'refused the job' "$work/stderr" || fail "refused job message: $(cat "$work/stderr")"

status=0
"$cli" print "$work/trip.tilora" --copies 0 2>/dev/null || status=$?
((status == 2)) || fail "--copies 0: exit $status"

echo passed
