#!/usr/bin/env bash
# cmake --install into a temporary prefix, then the installed programs run
# from there: every installed file, the manual pages render without a
# warning, --help/--version/unknown options in GNU form, init takes its
# samples from the installation, create takes the installed schemas, the
# bash completion offers commands, options and register names, and the
# installed desk starts in a terminal (tmux, when present).
# usage: install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 source=$2
tmp=$(mktemp -d /tmp/keyrental-install-XXXXXX)
trap 'tmux -L "kr-install-$$" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1
fi

# --- the installed files ------------------------------------------------------------
for f in bin/keyrental bin/keyrental-admin \
         share/man/man1/keyrental.1 share/man/man1/keyrental-admin.1 \
         share/keyrental/printers/SYSTEM.KOD share/keyrental/printers/TEXTFIL.KOD \
         share/keyrental/schemas/NYCKREG.schema share/keyrental/schemas/KUNDREG.schema \
         share/keyrental/schemas/UTREG.schema share/keyrental/schemas/INREG.schema \
         share/bash-completion/completions/keyrental-admin \
         share/doc/keyrental/README.md share/doc/keyrental/LICENSE; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for f in bin/keyrental bin/keyrental-admin; do
  [ -x "$prefix/$f" ] || fail "not executable: $f"
done
# The pages the installed README links to are installed beside it, and
# their own links lead to installed files (bench/ is in the source only).
doc=$prefix/share/doc/keyrental
links=$(grep -oE '\]\(docs/[^)#]+' "$doc/README.md" | sed 's/^](//' | sort -u)
[ -n "$links" ] || fail "the installed README links to no page under docs/"
for link in $links; do
  [ -f "$doc/$link" ] || fail "the installed README links to $link, which is not installed"
done
for page in "$doc"/docs/*.md; do
  for link in $(grep -oE '\]\([^)#:]+' "$page" | sed 's/^](//' | grep -v '^\.\./bench' | sort -u); do
    [ -e "$(dirname "$page")/$link" ] || fail "installed $(basename "$page") links to $link, which is not installed"
  done
done

# --- manual pages: no warnings, every option and variable named -------------------
for page in keyrental keyrental-admin; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >"$tmp/$page.txt")
  [ -z "$warnings" ] || fail "man --warnings $page.1: $warnings"
  grep -q "EXIT STATUS" "$tmp/$page.txt" || fail "$page.1 has no EXIT STATUS"
done
for word in --network --help --version KEYRENTAL_ROOT KEYRENTAL_LPT1 KEYRENTAL_LPT2 KEYRENTAL_PRN \
            KEYRENTAL_STATION_NAME KEYRENTAL_PAGE_BUDGET COLORMODE XDG_DATA_HOME PRINTFIL.DAT; do
  grep -q -- "$word" "$tmp/keyrental.txt" || fail "keyrental.1 does not name $word"
done
# Every environment variable the programs read is in keyrental.1.
variables=$(grep -rhoE 'GetEnvironment\("[A-Z0-9_]+"|getenv\("[A-Z0-9_]+"|"KEYRENTAL_[A-Z0-9_]+"' \
              "$source/src" "$source/tools" | grep -oE '[A-Z][A-Z0-9_]+' | sort -u)
[ -n "$variables" ] || fail "no environment variable found in the sources"
for word in $variables; do
  grep -qw -- "$word" "$tmp/keyrental.txt" || fail "keyrental.1 does not name the variable $word"
done
for word in init create check rebuild export import dump reconcile backup restore BACKUP.TXT config report overdue history \
            LANETID HISTREG --root --schema --csv --delimiter --from --to --all --help --version \
            --page-budget KEYRENTAL_PAGE_BUDGET KEYRENTAL_ROOT share/keyrental/printers share/keyrental/schemas; do
  grep -q -- "$word" "$tmp/keyrental-admin.txt" || fail "keyrental-admin.1 does not name $word"
done

# --- command lines: program | arguments | exit status | stream | text -----------------
bin=$prefix/bin
while IFS='|' read -r program args status stream text; do
  [ -z "$program" ] && continue
  # shellcheck disable=SC2086
  "$bin/$program" $args >"$tmp/out" 2>"$tmp/err" </dev/null
  got=$?
  [ "$got" = "$status" ] || fail "$program $args: exit $got, expected $status"
  other=err; [ "$stream" = err ] && other=out
  grep -qF -- "$text" "$tmp/$stream" || fail "$program $args: std$stream lacks '$text': $(cat "$tmp/$stream")"
  [ -s "$tmp/$other" ] && fail "$program $args: unexpected std$other: $(cat "$tmp/$other")"
done <<'CASES'
keyrental|--version|0|out|keyrental 1.0.0
keyrental|--help|0|out|usage: keyrental [--network]
keyrental|--network --help|0|out|--version   show the version and exit
keyrental|--bogus|2|err|keyrental: unrecognized argument '--bogus'
keyrental|-h|2|err|Try 'keyrental --help' for more information.
keyrental|--network extra|2|err|unrecognized argument 'extra'
keyrental-admin|--version|0|out|keyrental-admin 1.0.0
keyrental-admin|--help|0|out|keyrental-admin --help | --version
keyrental-admin|init --help|0|out|usage: keyrental-admin init [--root DIR]
keyrental-admin|--bogus|2|err|keyrental-admin: unknown option --bogus
keyrental-admin|frobnicate|2|err|unknown command frobnicate
keyrental-admin|init --bogus|2|err|unknown option --bogus
keyrental-admin|import KUNDREG --csv x.csv --page-budget 8M|2|err|--page-budget needs a number of bytes from 20000 to 1073741824 (not "8M")
keyrental-admin|report --help|0|out|usage: keyrental-admin report [--root DIR] out|overdue|history
keyrental-admin|export KUNDREG --delimiter :|2|err|--delimiter needs one character: ',' (the default), ';' or a tab (not ":")
keyrental-admin|report history --from 261301|2|err|--from 261301 is no calendar date
CASES

# --- init from the installation ------------------------------------------------------
root=$tmp/root
out=$("$bin/keyrental-admin" init --root "$root" 2>&1) || fail "installed init failed: $out"
grep -qF "samples from $prefix/share/keyrental/printers" <<<"$out" || fail "init did not use the installed samples: $out"
for f in SYSTEM.KOD TEXTFIL.KOD; do
  cmp -s "$prefix/share/keyrental/printers/$f" "$root/C/ZEK/PRINTER/$f" || fail "init's $f differs from the installed one"
done
for r in NYCKREG KUNDREG UTREG INREG; do
  [ -f "$root/C/ZEK/NYCKEL/DATA/$r.SYS" ] || fail "init made no $r.SYS"
done
# An edited installation is what init copies (not a copy built in).
printf 'LPT2\r\nPRNAMN=Kontorets skrivare\r\n' >"$prefix/share/keyrental/printers/KONTOR.KOD"
"$bin/keyrental-admin" init --root "$tmp/root2" >/dev/null 2>&1 || fail "second installed init failed"
cmp -s "$prefix/share/keyrental/printers/KONTOR.KOD" "$tmp/root2/C/ZEK/PRINTER/KONTOR.KOD" ||
  fail "init did not copy a sample added to the installation"
# A moved installation still finds its samples.
mv "$prefix" "$tmp/moved"
out=$("$tmp/moved/bin/keyrental-admin" init --root "$tmp/root3" 2>&1) || fail "moved init failed: $out"
grep -qF "samples from $tmp/moved/share/keyrental/printers" <<<"$out" || fail "moved init: $out"
mv "$tmp/moved" "$prefix"

# create from an installed schema gives init's description byte for byte.
for r in NYCKREG KUNDREG UTREG INREG; do
  out=$("$bin/keyrental-admin" create --root "$tmp/created" --schema "$prefix/share/keyrental/schemas/$r.schema" "$r" 2>&1) ||
    fail "create $r from the installed schema: $out"
  cmp -s "$root/C/ZEK/NYCKEL/DATA/$r.SYS" "$tmp/created/C/ZEK/NYCKEL/DATA/$r.SYS" ||
    fail "$r.SYS from the installed schema differs from init's"
done

# --- bash completion -----------------------------------------------------------------
complete_line() {  # words... -> the completions, one a line
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
    _keyrental_admin
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/keyrental-admin" "$@"
}
# The words of the command line; "@" is the empty word being completed.
while IFS='|' read -r words expected; do
  [ -z "$words" ] && continue
  read -r -a list <<<"$words"
  [ "${list[-1]}" = @ ] && list[-1]=""
  got=$(KEYRENTAL_ROOT="$root" complete_line "${list[@]}" | sort | tr '\n' ' ')
  [ "$got" = "$expected " ] || fail "completion of '$words': '$got', expected '$expected'"
done <<'CASES'
keyrental-admin @|--help --version backup check config create dump export import init rebuild reconcile report restore
keyrental-admin re|rebuild reconcile report restore
keyrental-admin backup --|--help --root
keyrental-admin reconcile --|--help --page-budget --root
keyrental-admin check @|HISTREG INREG KUNDREG NYCKREG UTREG
keyrental-admin export K|KUNDREG
keyrental-admin export --|--csv --delimiter --help --root
keyrental-admin import --|--csv --delimiter --help --page-budget --replace --root
keyrental-admin export KUNDREG --delimiter @|$'\t' ';' ,
keyrental-admin report @|history out overdue
keyrental-admin report o|out overdue
keyrental-admin report --|--csv --delimiter --from --help --root --to
keyrental-admin report history --from @|
keyrental-admin import KUNDREG --page-budget @|
keyrental-admin check --a|--all
keyrental-admin init --|--help --page-budget --root
keyrental-admin config L|LANETID LANETID=
CASES
got=$(KEYRENTAL_ROOT=/nonexistent complete_line keyrental-admin check --root "$tmp/created" U | tr '\n' ' ')
[ "$got" = "UTREG " ] || fail "completion with --root: '$got'"

# --- the installed desk starts in a terminal ---------------------------------------
if command -v tmux >/dev/null; then
  sock="kr-install-$$"
  tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "env -u COLORMODE KEYRENTAL_ROOT='$root' TERM=xterm-256color LANG=C.UTF-8 '$bin/keyrental'; echo \$? >'$tmp/exit'; sleep 5"
  for _ in $(seq 100); do
    tmux -L "$sock" capture-pane -p 2>/dev/null | grep -q HUVUDMENY && break
    sleep 0.1
  done
  tmux -L "$sock" capture-pane -p | grep -q HUVUDMENY || fail "the installed keyrental showed no HUVUDMENY: $(tmux -L "$sock" capture-pane -p)"
  tmux -L "$sock" send-keys Escape
  for _ in $(seq 100); do [ -s "$tmp/exit" ] && break; sleep 0.1; done
  [ "$(cat "$tmp/exit" 2>/dev/null)" = 0 ] || fail "the installed keyrental did not end with 0 after Esc"
else
  echo "install_test: tmux missing, the desk's start is not tried"
fi

if [ "$failures" -ne 0 ]; then echo "install_test: $failures failures"; exit 1; fi
echo "install_test: all checks passed"
