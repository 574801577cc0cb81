# shellcheck shell=bash
# The machinery of the fault sweeps (sourced by scripts/sweep-faults.sh and
# scripts/sweep-kills.sh; not run on its own).
#
# A sweep runs an unattended installation (kvhost install PROFILE) once per point, each run on
# a fresh copy of the profile's folder: the profile, its drive tree and its answers (by default
# examples/, whose workstation.profile names the example tree beside it). A point is one call
# of one program: the N-th call of one file or descriptor syscall made by kvhost or by one of
# its exits. The faults sweep
# makes that call fail with one error; the kills sweep kills the program with SIGKILL as it
# makes the call (before the call takes effect). Everything else runs as it is.
#
# Only one process is traced in a run (strace counts calls per process, so tracing more would
# inject more than once): kvhost runs under strace itself, or it runs a copy of the exits'
# folder whose entries are a wrapper that starts the target exit under strace and the others as
# they are. The points are the calls a clean run makes that touch the run's own folder (drive
# tree, profile, answers, log, runtime folder) or shared memory (/dev/shm); the loader's and
# the C library's own calls are left out.
#
# The properties are checked against reference runs of the same build on the same copy: one
# run for each prefix of the profile's exit list (search; search and kvsoft; ...), which gives
# every version NET.CFG and NET.KVR may have between two exits, and every file a run may leave.

sweep_usage() {
  cat <<EOF
usage: $sweep_script [--sample N | --all] [--point SPEC] [options]

  --all            every point (the default)
  --sample N       N points spread evenly over the whole list (deterministic)
  --point SPEC     one point, kept for inspection: PROGRAM:SYSCALL:N$( [ "$sweep_mode" = faults ] && echo ":ERRNO")
  --list           print the points and stop
  --build DIR      the build to test (default: build/default; build/asan adds sanitizer checks)
  --profile FILE   the installation (default: examples/workstation.profile); its whole folder
                   is copied for each run, so its paths must lead into that folder
  --answers DIR    play DIR/kvsoft.answers and DIR/kvsecu.answers (default: the profile's)
  --netcfg PATH    NET.CFG's path in the profile's folder (default: the NET.CFG that a
                   completed installation changes)
  --no-links       link and linkat fail with EPERM, as on a file system without hard links
                   (FAT, HPFS, some network file systems): every call of the exits, and
                   kvhost's link (its linkat publishes pool objects in /dev/shm, a tmpfs)
  --jobs N         runs at a time (default: the number of processors)
  --timeout S      seconds a run may take (default: 60)
  --known FILE     broken properties listed in FILE count as known, not as failures
                   (repeatable)
  --out DIR        work folder (default: a new folder under \$TMPDIR); kept when a run broke
  --keep           keep every run's folder

Exit status: 0 when no run broke a property, 1 when one did, 2 for a usage or setup error,
77 when strace is missing or may not trace (ptrace refused).
EOF
}

sweep_die() {
  echo "$sweep_script: $*" >&2
  exit 2
}

# The syscalls whose calls are points, and the errors each can really return.
sweep_syscalls=open,openat,creat,read,pread64,readv,write,pwrite64,writev,sendfile,copy_file_range,fsync,fdatasync,sync_file_range,close,ftruncate,fallocate,rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,rmdir,mkdir,mkdirat,chmod,fchmod,fchmodat,chown,fchown,fchownat,lchown,utimensat,stat,lstat,fstat,newfstatat,statx,access,faccessat,faccessat2,readlink,readlinkat,getdents64

# errors_of SYSCALL LINE: the errors a fault sweep injects into that call.
sweep_errors_of() {
  case "$1" in
    open | openat | creat)
      case "$2" in
        *O_CREAT* | *O_TMPFILE* | creat*) echo "ENOSPC EDQUOT EIO EACCES EPERM" ;;
        *) echo "EIO EACCES EPERM" ;;
      esac ;;
    write | pwrite64 | writev | sendfile | copy_file_range | ftruncate | fallocate) echo "ENOSPC EDQUOT EIO" ;;
    fsync | fdatasync | sync_file_range) echo "EIO ENOSPC EDQUOT" ;;
    # Linux releases the descriptor whatever close returns, while an injected error leaves it
    # open, with its locks held: a state no real close leaves. close is a kill point only.
    close) ;;
    read | pread64 | readv | getdents64) echo "EIO" ;;
    rename | renameat | renameat2 | link | linkat | symlink | symlinkat | mkdir | mkdirat)
      echo "ENOSPC EDQUOT EIO EACCES EPERM" ;;
    unlink | unlinkat | rmdir) echo "EIO EACCES EPERM" ;;
    chmod | fchmod | fchmodat | chown | fchown | fchownat | lchown | utimensat) echo "EPERM EACCES EIO" ;;
    *) echo "EACCES EIO" ;;
  esac
}

sweep_programs="kvhost search kvsoft kvsecu kvdel"
# The exits a profile without exit lines runs.
sweep_default_exits=('exit search' 'exit kvsoft' 'exit kvsecu' 'exit kvdel C:\INSTTEMP.KVR C:\INSTTEMP.KVR\KVRDEL.LST')

sweep_parse() {
  sweep_build=$sweep_top/build/default sweep_profile=$sweep_top/examples/workstation.profile
  sweep_answers='' sweep_netcfg=''
  local given_profile=
  sweep_jobs=$(nproc) sweep_timeout=60 sweep_known='' sweep_out='' sweep_keep=0 sweep_sample=0
  sweep_known_files=()
  sweep_point='' sweep_list=0 sweep_always='' sweep_always_exits=
  while [ $# -gt 0 ]; do
    case "$1" in
      --all) sweep_sample=0 ;;
      --sample) sweep_sample=${2:?--sample needs a number}; shift ;;
      --point) sweep_point=${2:?--point needs PROGRAM:SYSCALL:N}; shift ;;
      --list) sweep_list=1 ;;
      --build) sweep_build=${2:?}; shift ;;
      --profile) sweep_profile=${2:?}; given_profile=1; shift ;;
      --answers) sweep_answers=${2:?}; shift ;;
      --netcfg) sweep_netcfg=${2:?}; shift ;;
      --jobs) sweep_jobs=${2:?}; shift ;;
      --timeout) sweep_timeout=${2:?}; shift ;;
      --known) sweep_known_files+=("${2:?}"); shift ;;
      --out) sweep_out=${2:?}; shift ;;
      --keep) sweep_keep=1 ;;
      --no-links)
        sweep_always="-e inject=link:error=EPERM"
        sweep_always_exits="-e inject=link,linkat:error=EPERM" ;;
      -h | --help) sweep_usage; exit 0 ;;
      *) sweep_usage >&2; exit 2 ;;
    esac
    shift
  done
  [[ "$sweep_sample" =~ ^[0-9]+$ ]] || sweep_die "--sample takes a number"
  [[ "$sweep_jobs" =~ ^[1-9][0-9]*$ ]] || sweep_die "--jobs takes a number"
  sweep_build=$(cd "$sweep_build" 2>/dev/null && pwd) || sweep_die "no build folder (build first: cmake --preset default && cmake --build --preset default)"
  [ -x "$sweep_build/bin/kvhost" ] || sweep_die "$sweep_build/bin/kvhost is missing (build first)"
  if [ -n "$sweep_answers" ]; then
    sweep_answers=$(cd "$sweep_answers" 2>/dev/null && pwd) || sweep_die "no answers folder $sweep_answers"
  fi
  [ -f "$sweep_profile" ] || sweep_die "no profile $sweep_profile"
  sweep_profile=$(cd "$(dirname "$sweep_profile")" && pwd)/$(basename "$sweep_profile")
  # What the reproduction command repeats.
  sweep_given=''
  [ -n "$given_profile" ] && sweep_given+=" --profile $sweep_profile"
  [ -n "$sweep_answers" ] && sweep_given+=" --answers $sweep_answers"
  [ -n "$sweep_netcfg" ] && sweep_given+=" --netcfg $sweep_netcfg"
  [ -n "$sweep_always" ] && sweep_given+=" --no-links"
  true
  local f
  for f in "${sweep_known_files[@]}"; do
    [ -r "$f" ] || sweep_die "cannot read $f"
  done
}

# Skips (status 77) when this machine cannot run a sweep.
sweep_require_strace() {
  if ! command -v strace >/dev/null 2>&1; then
    echo "$sweep_script: skipped: strace is not installed (scripts/deps.sh installs it)" >&2
    exit 77
  fi
  local why
  if ! why=$(strace -qq -o /dev/null -e trace=none true 2>&1); then
    echo "$sweep_script: skipped: strace cannot trace here (ptrace refused?): $why" >&2
    exit 77
  fi
  if ! why=$(strace -qq -o /dev/null -e inject=getpid:error=EIO:when=1 true 2>&1); then
    echo "$sweep_script: skipped: this strace cannot inject faults: $why" >&2
    exit 77
  fi
}

# The folder of programs the runs use: a copy of kvhost (it finds its exits and its data beside
# itself) whose exits are the tracing wrapper.
sweep_stage() {
  local stage=$sweep_out/stage e
  mkdir -p "$stage/bin" "$stage/libexec/kvhost" "$stage/share"
  cp "$sweep_build/bin/kvhost" "$stage/bin/kvhost"
  ln -s "$sweep_build/data" "$stage/share/kvhost"
  cat >"$stage/exit-wrapper" <<'EOF'
#!/bin/sh
# One exit of a sweep run: under strace (with the run's injection) when it is the run's
# target, under strace with only the injection every program gets (KV_SWEEP_ALWAYS, such as
# no hard links) when there is one, else the program itself.
name=${0##*/}
real="$KV_SWEEP_REAL/$name"
# LeakSanitizer cannot run under ptrace.
leakless="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# shellcheck disable=SC2086 # the injections are options or nothing
case " $KV_SWEEP_TARGET " in
  *" $name "*)
    ASAN_OPTIONS=$leakless exec strace -qq -y -o "$KV_SWEEP_RUN/$name.trace" -e trace="$KV_SWEEP_SYSCALLS" \
      $KV_SWEEP_ALWAYS $KV_SWEEP_INJECT "$real" "$@" ;;
esac
[ -z "$KV_SWEEP_ALWAYS" ] || ASAN_OPTIONS=$leakless exec strace -qq -o /dev/null $KV_SWEEP_ALWAYS "$real" "$@"
exec "$real" "$@"
EOF
  chmod +x "$stage/exit-wrapper"
  for e in search kvsoft kvsecu kvdel; do
    ln -s ../../exit-wrapper "$stage/libexec/kvhost/$e"
  done
}

# What every run starts from: a copy of the profile's folder.
sweep_setup() {
  cp -a "$(dirname "$sweep_profile")" "$sweep_out/setup"
  sweep_profile_name=$(basename "$sweep_profile")
  mapfile -t sweep_exit_lines < <(grep -E '^[[:space:]]*exit[[:space:]]' "$sweep_profile" || true)
  if [ ${#sweep_exit_lines[@]} -eq 0 ]; then sweep_exit_lines=("${sweep_default_exits[@]}"); fi
}

# A manifest of a tree: one line a file, "PATH TYPE MODE HASH", in name order.
sweep_manifest() {
  (cd "$1" && find . -mindepth 1 -printf '%P\t%y\t%m\n' | LC_ALL=C sort) |
    while IFS=$'\t' read -r path type mode; do
      local hash=-
      if [ "$type" = f ]; then hash=$(sha1sum <"$1/$path" | cut -c1-40); fi
      if [ "$type" = l ]; then hash=$(readlink "$1/$path"); fi
      printf '%s\t%s\t%s\t%s\n' "$path" "$type" "$mode" "$hash"
    done
}

# hash_of FILE: the hash of a file's content, "-" when there is none.
sweep_hash() {
  if [ -f "$1" ]; then sha1sum <"$1" | cut -c1-40; else echo -; fi
}

# new_run ID [K]: a fresh run folder (RUN/p the copy of the profile's folder, RUN/log, RUN/rt
# the runtime folder); with K the profile runs its first K exits only. Prints its path.
sweep_new_run() {
  local run=$sweep_out/runs/$1 k=${2:-} line
  rm -rf "$run"
  mkdir -p "$run/log" "$run/rt" "$run/tmp" "$run/home"
  chmod 700 "$run/rt"
  cp -a "$sweep_out/setup" "$run/p"
  [ -z "$sweep_answers" ] || cp -a "$sweep_answers" "$run/answers"
  if [ -n "$k" ]; then
    local profile=$run/p/$sweep_profile_name
    grep -vE '^[[:space:]]*exit[[:space:]]' "$sweep_out/setup/$sweep_profile_name" >"$profile"
    for line in "${sweep_exit_lines[@]:0:k}"; do echo "$line"; done >>"$profile"
  fi
  echo "$run"
}

# run_install RUN TARGET INJECT LOG: one installation in run folder RUN, its output in
# RUN/LOG.out and .err, its status in RUN/LOG.status ("timeout" when it had to be stopped) and
# the processes of the run that outlived it in RUN/LOG.outlived. TARGET is the traced program
# ("" for none, "all" for every one), INJECT the strace injection option ("" for none).
sweep_install() {
  local run=$1 target=$2 inject=$3 log=$4 status
  local -a cmd=("$sweep_out/stage/bin/kvhost" install "$run/p/$sweep_profile_name" --log "$run/log")
  [ -z "$sweep_answers" ] || cmd+=(--answers "$run/answers")
  local traced=$target
  [ "$target" = all ] && traced="$sweep_programs"
  local asan="log_path=$run/san.$log/asan:abort_on_error=1"
  if [[ " $traced " == *" kvhost "* ]]; then
    # shellcheck disable=SC2206 # the injections are options or nothing
    cmd=(strace -qq -y -o "$run/kvhost.trace" -e trace="$sweep_syscalls" $sweep_always $inject "${cmd[@]}")
    asan="$asan:detect_leaks=0"
  elif [ -n "$sweep_always" ]; then
    # shellcheck disable=SC2206
    cmd=(strace -qq -o /dev/null $sweep_always "${cmd[@]}")
    asan="$asan:detect_leaks=0"
  fi
  mkdir -p "$run/san.$log"
  local -a env=(env -i PATH="$PATH" HOME="$run/home" TMPDIR="$run/tmp" LANG=C.UTF-8
    XDG_STATE_HOME="$run/home/state" OS2_RUNTIME_DIR="$run/rt"
    ASAN_OPTIONS="$asan" UBSAN_OPTIONS="log_path=$run/san.$log/ubsan:print_stacktrace=1:halt_on_error=1"
    KV_SWEEP_REAL="$sweep_build/bin" KV_SWEEP_RUN="$run" KV_SWEEP_TARGET="$traced"
    KV_SWEEP_SYSCALLS="$sweep_syscalls" KV_SWEEP_INJECT="$inject" KV_SWEEP_ALWAYS="$sweep_always_exits")
  # The command by hand, for a look at one run.
  printf 'cd %q &&' "$run" >"$run/$log.cmd"
  printf ' %q' "${env[@]}" "${cmd[@]}" >>"$run/$log.cmd"
  echo >>"$run/$log.cmd"
  local began=$SECONDS
  set +e
  # shellcheck disable=SC2016 # $$ and $@ are the inner shell's
  (cd "$run" && exec "${env[@]}" timeout -k 2 "$sweep_timeout" setsid sh -c 'echo $$ >"$0"; exec "$@"' "$run/$log.sid" "${cmd[@]}") \
    >"$run/$log.out" 2>"$run/$log.err" </dev/null
  status=$?
  set -e
  if [ $((SECONDS - began)) -ge "$sweep_timeout" ]; then status=timeout; fi
  echo "$status" >"$run/$log.status"
  # A process of the run that still lives 0.6 s after its host ended outlived it; it is
  # ended here, by its process id.
  local sid pids='' wait
  sid=$(cat "$run/$log.sid" 2>/dev/null || true)
  : >"$run/$log.outlived"
  [ -n "$sid" ] || return 0
  for wait in 0 0.2 0.2 0.2; do
    sleep "$wait"
    pids=$(ps -e -o pid=,sid= | awk -v s="$sid" '$2 == s { print $1 }' | tr '\n' ' ')
    [ -n "$pids" ] || return 0
  done
  ps -o comm= -p "${pids// /,}" 2>/dev/null | tr '\n' ' ' >"$run/$log.outlived" || true
  # shellcheck disable=SC2086 # one pid a word
  kill -KILL $pids 2>/dev/null || true
}

# The reference runs: for each prefix of the exit list, the files of the profile's folder,
# which give the versions of NET.CFG and NET.KVR; the full run gives the folder a completed
# installation leaves.
sweep_references() {
  local ref=$sweep_out/ref k run n=${#sweep_exit_lines[@]}
  mkdir -p "$ref"
  sweep_manifest "$sweep_out/setup" >"$ref/0.manifest"
  for ((k = 1; k <= n; k++)); do
    if [ "$k" = "$n" ]; then run=$(sweep_new_run "ref-$k"); else run=$(sweep_new_run "ref-$k" "$k"); fi
    sweep_install "$run" "" "" install
    if [ "$(cat "$run/install.status")" != 0 ]; then
      cat "$run/install.out" "$run/install.err" >&2
      sweep_die "the clean installation (exits 1 to $k) fails: nothing to sweep"
    fi
    sweep_manifest "$run/p" >"$ref/$k.manifest"
    rm -rf "$run"
  done
  cp "$ref/$n.manifest" "$ref/final.manifest"
  if [ -z "$sweep_netcfg" ]; then
    # The NET.CFG that the installation changes.
    sweep_netcfg=$(awk -F'\t' 'FNR == NR { h[$1] = $4; next }
      toupper($1) ~ /(^|\/)NET\.CFG$/ && h[$1] != $4 { print $1 }' "$ref/0.manifest" "$ref/final.manifest")
    [ "$(echo "$sweep_netcfg" | grep -c .)" = 1 ] || sweep_die "cannot tell which NET.CFG the installation changes (--netcfg)"
  fi
  sweep_netkvr=${sweep_netcfg%.*}.KVR
  for ((k = 0; k <= n; k++)); do
    awk -F'\t' -v p="$sweep_netcfg" '$1 == p { h = $4 } END { print h == "" ? "-" : h }' "$ref/$k.manifest" >"$ref/cfg.$k"
    awk -F'\t' -v p="$sweep_netkvr" '$1 == p { h = $4 } END { print h == "" ? "-" : h }' "$ref/$k.manifest" >"$ref/kvr.$k"
  done
  [ "$(cat "$ref/cfg.0")" != - ] || sweep_die "the profile's folder holds no $sweep_netcfg"
  cat "$ref"/cfg.* | sort -u >"$ref/cfg.known"
  cat "$ref"/cfg.* "$ref"/kvr.* | grep -v '^-$' | sort -u >"$ref/kvr.known"
  cut -f1 "$ref"/[0-9]*.manifest | LC_ALL=C sort -u >"$ref/paths.known"
  cp "$ref/cfg.$n" "$ref/cfg.final"
  # The files kvdel deletes, when it is the last exit.
  : >"$ref/kvdel.files"
  if [[ "${sweep_exit_lines[n - 1]}" =~ ^[[:space:]]*exit[[:space:]]+kvdel ]]; then
    cut -f1 "$ref/$((n - 1)).manifest" | LC_ALL=C sort >"$ref/before-kvdel"
    cut -f1 "$ref/final.manifest" | LC_ALL=C sort | comm -23 "$ref/before-kvdel" - >"$ref/kvdel.files"
  fi
}

# The points of a clean run with every program traced: "PROGRAM SYSCALL N ERRNO|KILL DESC", in
# the order the calls happen, program by program.
sweep_enumerate() {
  local run prog real
  run=$(sweep_new_run enum)
  sweep_install "$run" all "" install
  [ "$(cat "$run/install.status")" = 0 ] || sweep_die "the traced clean installation fails (see $run)"
  real=$(realpath "$run")
  for prog in $sweep_programs; do
    [ -f "$run/$prog.trace" ] || sweep_die "no trace of $prog: kvhost did not run it through $sweep_out/stage"
    # The standard streams are not the installation's files; AT_FDCWD<...> names the
    # current folder, which is the run's.
    awk -v run="$real/" -v prog="$prog" '
      /^(\+\+\+|---)/ || / resumed>/ { next }
      {
        name = $0; sub(/\(.*/, "", name)
        n[name]++
        if ($0 ~ /^[a-z0-9_]+\([012]</) next
        line = $0; gsub(/AT_FDCWD<[^>]*>/, "AT_FDCWD", line)
        if (index(line, run) == 0 && index(line, "/dev/shm") == 0) next
        while ((i = index(line, run)) > 0) line = substr(line, 1, i - 1) "RUN/" substr(line, i + length(run))
        sub(/ += .*/, "", line)
        if (length(line) > 110) line = substr(line, 1, 107) "..."
        print prog, name, n[name], line
      }' "$run/$prog.trace"
  done | while read -r prog name n desc; do
    # Without hard links these fail already.
    if [ -n "$sweep_always" ] && { [ "$name" = link ] || { [ "$name" = linkat ] && [ "$prog" != kvhost ]; }; }; then
      continue
    fi
    if [ "$sweep_mode" = kills ]; then
      echo "$prog $name $n KILL $desc"
    else
      for err in $(sweep_errors_of "$name" "$desc"); do echo "$prog $name $n $err $desc"; done
    fi
  done >"$sweep_out/points.all"
  rm -rf "$run"
}

# The points to run: all, an even sample, or the one asked for.
sweep_select() {
  local total
  total=$(wc -l <"$sweep_out/points.all")
  if [ -n "$sweep_point" ]; then
    local p s n e
    IFS=: read -r p s n e <<<"$sweep_point"
    [ "$sweep_mode" = kills ] && e=KILL
    awk -v p="$p" -v s="$s" -v n="$n" -v e="$e" '$1 == p && $2 == s && $3 == n && $4 == e' \
      "$sweep_out/points.all" >"$sweep_out/points"
    if [ ! -s "$sweep_out/points" ]; then
      echo "$sweep_script: note: $sweep_point is not a point of the clean run; running it anyway" >&2
      echo "$p $s $n $e (not a point of the clean run)" >"$sweep_out/points"
    fi
  elif [ "$sweep_sample" -gt 0 ] && [ "$sweep_sample" -lt "$total" ]; then
    awk -v want="$sweep_sample" -v total="$total" '
      BEGIN { for (i = 0; i < want; i++) pick[int(i * total / want) + 1] = 1 }
      pick[NR]' "$sweep_out/points.all" >"$sweep_out/points"
  else
    cp "$sweep_out/points.all" "$sweep_out/points"
  fi
}

sweep_repro() {
  local spec="$1:$2:$3"
  [ "$sweep_mode" = faults ] && spec="$spec:$4"
  echo "$sweep_script --point $spec --build $sweep_build$sweep_given"
}

# check_tree RUN: the properties of the profile folder a run left; prints "property: detail" lines.
sweep_check_tree() {
  local run=$1 ref=$sweep_out/ref cfg kvr
  cfg=$(sweep_hash "$run/p/$sweep_netcfg")
  kvr=$(sweep_hash "$run/p/$sweep_netkvr")
  if [ "$cfg" = - ]; then
    echo "netcfg: NET.CFG is missing"
  elif ! grep -qx "$cfg" "$ref/cfg.known"; then
    echo "netcfg: NET.CFG is none of its versions (partial or corrupted)"
  fi
  if [ "$kvr" = - ]; then
    if [ "$(cat "$ref/kvr.0")" != - ]; then
      echo "netkvr: NET.KVR, which existed, is gone"
    elif [ "$cfg" != "$(cat "$ref/cfg.0")" ]; then
      echo "netkvr: NET.CFG changed and no NET.KVR holds the previous version"
    fi
  elif ! grep -qx "$kvr" "$ref/kvr.known"; then
    echo "netkvr: NET.KVR is none of the versions of NET.CFG (partial or corrupted)"
  fi
  local extra
  extra=$(cd "$run/p" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | comm -23 - "$ref/paths.known" | head -3 | tr '\n' ' ')
  [ -z "$extra" ] || echo "leftover: files no installation makes: $extra"
}

# check_install RUN LOG FAULTED: the properties of one installation's end (status, sanitizer,
# crashes, processes, session folder). FAULTED: 1 when the fault took place.
sweep_check_install() {
  local run=$1 log=$2 faulted=$3 status
  status=$(cat "$run/$log.status")
  if [ "$status" = timeout ]; then
    echo "hang: the installation did not end within ${sweep_timeout}s"
  elif [ "$status" = 0 ]; then
    # Files kvdel was to delete may stay when the host names them (kvdel itself always
    # returns 0); any other difference from a completed installation is a failure reported as
    # success.
    local diff path
    diff=$(sweep_manifest "$run/p" | diff "$sweep_out/ref/final.manifest" - | grep '^[<>]' | cut -c3- |
      while IFS=$'\t' read -r path _; do
        if grep -qx "$path" "$sweep_out/ref/kvdel.files" && grep -qF "${path##*/}" "$run/$log.out" "$run/$log.err"; then
          continue
        fi
        printf '%s ' "$path"
      done)
    [ -z "$diff" ] || echo "false-success: status 0, but the tree is not the one an installation leaves: $diff"
  elif [ "$faulted" = 0 ]; then
    echo "failed-without-fault: status $status, and no fault took place"
  elif [ "$status" -ge 128 ] 2>/dev/null && [ "$status" != 137 ]; then
    echo "crash: kvhost ended by signal $((status - 128))"
  fi
  if [ -n "$(find "$run/san.$log" -type f)" ]; then
    echo "sanitizer: $(head -c 300 "$run/san.$log"/* | grep -m1 'ERROR\|runtime error' | cut -c1-150) (in san.$log)"
  fi
  local t
  for t in "$run"/*.trace; do
    [ -f "$t" ] || continue
    if grep -q '^+++ killed by SIG' "$t" && ! grep -q '^+++ killed by SIGKILL' "$t"; then
      echo "crash: ${t##*/}: $(grep '^+++ killed by' "$t")"
    fi
  done
  local outlived
  outlived=$(cat "$run/$log.outlived")
  [ -z "$outlived" ] || echo "outlived: still running after the host ended: $outlived"
}

# The session folders a run left in its runtime folder once everything ended. A fault may
# keep an installation from removing its own (its removal failed, say): the next one removes
# the stale folders of dead sessions, so one is run to see.
sweep_check_session() {
  local run=$1 left
  if [ -n "$(ls -A "$run/rt")" ] && [ ! -f "$run/again.status" ]; then
    sweep_install "$run" "" "" again
  fi
  left=$(ls -A "$run/rt" | head -3 | tr '\n' ' ')
  [ -z "$left" ] || echo "session-leftover: the runtime folder keeps $left (also after the next installation)"
}

# run_point ID PROGRAM SYSCALL N ERR DESC: one run; writes RUN/result:
# "ID PROGRAM SYSCALL N ERR OUTCOME" and the broken properties, one a line.
sweep_run_point() {
  local id=$1 prog=$2 sc=$3 n=$4 err=$5 run inject faulted=1 outcome
  # A run's checks go on whatever they meet (this is a job of its own).
  set +e +o pipefail
  run=$(sweep_new_run "$id")
  if [ "$err" = KILL ]; then
    inject="-e inject=$sc:signal=KILL:when=$n"
  else
    inject="-e inject=$sc:error=$err:when=$n"
  fi
  sweep_install "$run" "$prog" "$inject" install
  local trace=$run/$prog.trace
  if [ ! -f "$trace" ]; then
    faulted=0
  elif [ "$err" = KILL ]; then
    grep -q '^+++ killed by SIGKILL' "$trace" || faulted=0
  else
    grep -q "^$sc(.*(INJECTED)" "$trace" || faulted=0
  fi
  {
    sweep_check_tree "$run"
    sweep_check_install "$run" install "$faulted"
    if [ "$err" = KILL ]; then
      # The next installation on the tree the kill left completes.
      sweep_install "$run" "" "" again
      local st
      st=$(cat "$run/again.status")
      if [ "$st" != 0 ]; then
        echo "next-install: the next installation ends with status $st: $(grep -m1 -i 'fail\|cannot\|error' "$run/again.out" "$run/again.err" | head -1 | cut -c1-100)"
      elif [ "$(sweep_hash "$run/p/$sweep_netcfg")" != "$(cat "$sweep_out/ref/cfg.final")" ]; then
        echo "next-install: the next installation completes, but NET.CFG is not the installed one"
      fi
      sweep_check_install "$run" again 1 | grep -v '^false-success' || true
      sweep_check_tree "$run" | grep '^leftover' || true
    fi
    sweep_check_session "$run"
  } >"$run/broken"
  if [ "$faulted" = 0 ]; then
    outcome=not-reached
  elif [ "$(cat "$run/install.status")" = 0 ]; then
    outcome=absorbed
  else
    outcome=failed
  fi
  echo "$id $prog $sc $n $err $outcome" >"$run/result"
  cat "$run/broken" >>"$run/result"
  cp "$run/result" "$sweep_out/results/$id"
  if [ ! -s "$run/broken" ] && [ "$sweep_keep" = 0 ]; then rm -rf "$run"; fi
}

# Runs every selected point, sweep_jobs at a time.
sweep_run_all() {
  local id=0 prog sc n err desc
  mkdir -p "$sweep_out/results"
  while read -r prog sc n err desc; do
    id=$((id + 1))
    while [ "$(jobs -rp | wc -l)" -ge "$sweep_jobs" ]; do wait -n || true; done
    # (The job's own shell would report the kills of timed-out runs on the terminal.)
    sweep_run_point "$(printf '%05d' "$id")" "$prog" "$sc" "$n" "$err" "$desc" 2>>"$sweep_out/jobs.err" &
    if [ -t 2 ] && [ $((id % 20)) = 0 ]; then printf '\r%d/%d runs started' "$id" "$(wc -l <"$sweep_out/points")" >&2; fi
  done <"$sweep_out/points"
  wait
  if [ -t 2 ]; then printf '\r\033[K' >&2; fi
}

# Known broken properties (--known): "PROPERTY  why", '#' comments.
sweep_is_known() {
  [ -n "$sweep_known" ] && grep -v '^#' "$sweep_known" | awk '{ print $1 }' | grep -qx "$1"
}

# One line a run: "ID PROGRAM SYSCALL N ERR OUTCOME BROKEN KNOWN", BROKEN and KNOWN 1 when the
# run broke a property that is not known, and one that is.
sweep_tally() {
  local f head p broken known
  for f in "$sweep_out/results"/*; do
    head=$(head -1 "$f")
    broken=0 known=0
    while IFS= read -r p; do
      if sweep_is_known "$p"; then known=1; else broken=1; fi
    done < <(tail -n +2 "$f" | cut -d: -f1 | sort -u)
    echo "$head $broken $known"
  done
}

# The summary table and the broken runs by property; status 1 when a run broke a property
# that is not known.
sweep_report() {
  local results=$sweep_out/results tally=$sweep_out/tally
  sweep_tally >"$tally"
  echo
  echo "$sweep_title"
  echo "$(wc -l <"$tally") runs of $(wc -l <"$sweep_out/points.all") points, build $sweep_build"
  echo
  printf '%-8s %-12s %6s %8s %9s %7s %7s %6s\n' program syscall runs reached absorbed failed broken known
  awk '
    { key = $2 " " $3
      if (!(key in runs)) keys[++nk] = key
      runs[key]++; t["runs"]++
      if ($6 != "not-reached") { reached[key]++; t["reached"]++ }
      if ($6 == "absorbed") { absorbed[key]++; t["absorbed"]++ }
      if ($6 == "failed") { failed[key]++; t["failed"]++ }
      if ($7 == 1) { broken[key]++; t["broken"]++ }
      if ($7 == 0 && $8 == 1) { known[key]++; t["known"]++ } }
    END {
      for (i = 1; i <= nk; i++) { k = keys[i]; split(k, a, " ")
        printf "%-8s %-12s %6d %8d %9d %7d %7d %6d\n", a[1], a[2], runs[k], reached[k], absorbed[k], failed[k], broken[k], known[k] }
      printf "%-8s %-12s %6d %8d %9d %7d %7d %6d\n", "all", "", t["runs"], t["reached"], t["absorbed"], t["failed"], t["broken"], t["known"] }' "$tally"
  echo
  echo "reached: the fault took place; absorbed: the installation then completed (status 0);"
  echo "failed: it said it failed; broken: a property did not hold; known: only known ones did not."
  echo
  local props
  props=$(for f in "$results"/*; do tail -n +2 "$f" | cut -d: -f1 | sort -u; done | sort | uniq -c | sort -rn)
  if [ -z "$props" ]; then
    echo "Every property held in every run."
    return 0
  fi
  echo "Broken properties (runs):"
  local count p
  while read -r count p; do
    if sweep_is_known "$p"; then
      printf '  %-22s %5d   known: %s\n' "$p" "$count" "$(grep -v '^#' "$sweep_known" | awk -v p="$p" '$1 == p { $1 = ""; print substr($0, 2) }')"
    else
      printf '  %-22s %5d\n' "$p" "$count"
    fi
  done <<<"$props"
  # Each broken property with the runs that broke it, each with the command that reproduces it
  # (its folder is kept).
  local f id prog sc n err line
  while read -r count p; do
    echo
    echo "$p ($count run$([ "$count" = 1 ] || echo s)):"
    for f in "$results"/*; do
      line=$(grep -m1 "^$p: " "$f") || continue
      read -r id prog sc n err _ <"$f"
      echo "  $(sweep_repro "$prog" "$sc" "$n" "$err")"
      echo "      ${line#*: }"
    done
  done <<<"$props" >"$sweep_out/broken.txt"
  if awk '$7 == 1 { bad = 1 } END { exit bad }' "$tally"; then
    echo
    echo "No property broken but known ones."
    return 0
  fi
  local unknown=''
  while read -r count p; do sweep_is_known "$p" || unknown+=" $p"; done <<<"$props"
  echo
  echo "Broken runs by property (the first ${SWEEP_REPORT_RUNS:-10} of each; all in $sweep_out/broken.txt):"
  awk -v max="${SWEEP_REPORT_RUNS:-10}" -v unknown="$unknown " '
    /^$/ { next }
    /^[^ ]/ { n = 0; show = index(unknown, " " $1 " ") > 0; if (show) print "" }
    /^  [^ ]/ { n++ }
    show && n <= max' "$sweep_out/broken.txt"
  return 1
}

sweep_main() {
  sweep_mode=$1
  shift
  if [ "$sweep_mode" = faults ]; then
    sweep_title="fault sweep (one injected I/O error a run)"
  else
    sweep_title="kill sweep (SIGKILL at one call a run, then the next installation)"
  fi
  sweep_parse "$@"
  [ -z "$sweep_always" ] || sweep_title="$sweep_title, no hard links"
  sweep_require_strace
  if [ -z "$sweep_out" ]; then
    sweep_out=$(mktemp -d "${TMPDIR:-/tmp}/kvsweep-$sweep_mode-XXXXXX")
  else
    mkdir -p "$sweep_out"
    sweep_out=$(cd "$sweep_out" && pwd)
    rm -rf "${sweep_out:?}"/{stage,setup,ref,runs,results,points,points.all,broken.txt,tally,jobs.err,known}
  fi
  if [ ${#sweep_known_files[@]} -gt 0 ]; then
    sweep_known=$sweep_out/known
    cat "${sweep_known_files[@]}" >"$sweep_known"
  fi
  local started=$SECONDS
  sweep_stage
  sweep_setup
  sweep_references
  sweep_enumerate
  sweep_select
  if [ "$sweep_list" = 1 ]; then
    cat "$sweep_out/points"
    rm -rf "$sweep_out"
    return 0
  fi
  [ -n "$sweep_point" ] && sweep_keep=1
  sweep_run_all
  local rc=0
  sweep_report || rc=1
  echo
  echo "$(ls "$sweep_out/results" | wc -l) runs in $((SECONDS - started)) s with $sweep_jobs at a time"
  if [ -n "$sweep_point" ]; then
    local run
    run=$(ls -d "$sweep_out"/runs/0*)
    echo "The run's folder: $run"
    local sc
    sc=$(echo "$sweep_point" | cut -d: -f2)
    echo "The call: $(grep -h -B1 -m1 "^$sc(.*INJECTED\|^+++ killed by SIGKILL" "$run"/*.trace 2>/dev/null | cut -c1-200 || echo 'not reached')"
    echo "Status: $(cat "$run/install.status"); the end of its output:"
    tail -n 5 "$run/install.out" "$run/install.err" | sed 's/^/  /'
    echo "By hand: $(cat "$run/install.cmd")"
  elif [ "$rc" = 0 ] && [ "$sweep_keep" = 0 ]; then
    rm -rf "$sweep_out"
  else
    echo "work folder: $sweep_out"
  fi
  return "$rc"
}
