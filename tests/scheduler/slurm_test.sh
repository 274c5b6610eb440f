#!/usr/bin/env bash
# docs/clusters.md's Slurm recipe, as written but for a small grid, on a cluster of
# one node that the test starts and stops: munged, slurmctld and slurmd of
# its own, with a private key, socket, ports and state, so that it neither
# needs nor disturbs a munge or Slurm of the machine. --emit-slurm writes the
# job script and prints the commands that submit it; the page shows what it
# prints for its own grid. Every task makes its run, the summary job only
# sums them up, and the result is that of a plain sweep.
#   slurm_test.sh <quorvel-batch> <docs/clusters.md> <work folder>
set -u
source "$(dirname "$0")/recipe.sh"
program=$1 readme=$2 workdir=$3

[ "$(id -u)" -eq 0 ] || skip "starts munged, slurmctld and slurmd of its own, which needs root"
for tool in mungekey munged slurmctld slurmd sbatch squeue sinfo scontrol scancel; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh tests installs munge and slurm-wlm)"
done

emit=$(recipe "$readme" emit-slurm) || exit 1
submit=$(recipe "$readme" submit) || exit 1
grid=$(recipe_grid "$emit") || exit 1
out=$(recipe_out "$emit")
script=$(sed -nE 's/.* --emit-slurm ([^ ]+)$/\1/p' <<<"$emit")
[ -n "$script" ] || fail "the recipe writes no job script (--emit-slurm FILE at the end of its line): $emit"
enter_workdir "$program" "$workdir"

# docs/clusters.md's lines as written: they write a script of one task per run of
# its grid, run nothing, and print the page's commands to the letter.
mkdir readme && (cd readme && bash -e -o pipefail -c "$emit" >printed.txt 2>&1) ||
  fail "the page's --emit-slurm line failed: $(cat readme/printed.txt)"
[ "$(cat readme/printed.txt)" = "$submit" ] ||
  fail "the page's commands to submit differ from what --emit-slurm prints:"$'\n'"$(diff <(echo "$submit") readme/printed.txt)"
# shellcheck disable=SC2086  # the grid is a list of words without spaces
runs=$(quorvel-batch sweep $grid --out "$out" --emit-commands | wc -l)
grep -qx -- "#SBATCH --array=1-$runs" "readme/$script" ||
  fail "the job script is not an array of the grid's $runs runs: $(cat "readme/$script")"
[ "$(ls readme)" = "$(printf '%s\n' printed.txt "$script" | sort)" ] || fail "--emit-slurm made more than its script: $(ls readme)"
rm -rf readme

# Settings that a surrounding Slurm job or the user's environment would pass on to sbatch and squeue.
for name in $(compgen -e | grep -E '^(SLURM|SBATCH|SQUEUE|SINFO|SCONTROL)_'); do unset "$name"; done

cluster=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-slurm.XXXXXX") || fail "cannot make a temporary folder"
# munged wants every folder up to its socket open to all, its key readable by it alone.
chmod 755 "$cluster" && mkdir -m 755 "$cluster"/{munge,slurm,slurm/state,slurm/spool} &&
  mkdir -m 700 "$cluster/key" || fail "cannot prepare $cluster"
export SLURM_CONF=$cluster/slurm/slurm.conf

# Polls the command given until it succeeds, $1 seconds at most.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
queue_empty() { [ -z "$(squeue -h 2>/dev/null)" ]; }

# Stops the daemons of the pid files given and waits for them to exit, 20 s
# at most before SIGKILL.
stop() {
  local pidfile pid pids=() running
  for pidfile; do
    [ -s "$pidfile" ] && pid=$(cat "$pidfile") && kill -TERM "$pid" 2>/dev/null && pids+=("$pid")
  done
  for _ in $(seq 1 200); do
    running=()
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null && running+=("$pid")
    done
    [ ${#running[@]} -eq 0 ] && return 0
    pids=("${running[@]}")
    sleep 0.1
  done
  echo "pids ${pids[*]} did not stop on SIGTERM; killed" >&2
  kill -KILL "${pids[@]}" 2>/dev/null
}
cleanup() {
  if [ -s "$cluster/slurm/slurmctld.pid" ]; then
    scancel --user "$(id -un)" 2>/dev/null
    wait_until 30 queue_empty
  fi
  stop "$cluster/slurm/slurmd.pid" "$cluster/slurm/slurmctld.pid"
  stop "$cluster/munge/munged.pid"
  rm -rf "$cluster"
}
trap cleanup EXIT
logs() {
  local log
  for log in "$cluster"/munge/munged.log "$cluster"/slurm/*.log; do
    [ -f "$log" ] && printf '\n--- %s\n%s\n' "$log" "$(tail -n 30 "$log")"
  done
}

mungekey --create --keyfile="$cluster/key/munge.key" || fail "cannot make a munge key"
munged --socket="$cluster/munge/socket" --key-file="$cluster/key/munge.key" --pid-file="$cluster/munge/munged.pid" \
  --log-file="$cluster/munge/munged.log" --seed-file="$cluster/munge/munged.seed" || fail "munged did not start: $(logs)"

# Two neighbouring ports that nothing listens on.
free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 1 50); do
  port=$((20000 + RANDOM % 20000))
  free "$port" && free $((port + 1)) && break
done
node=$(hostname -s)
cat >"$SLURM_CONF" <<CONF
ClusterName=quorveltest
SlurmctldHost=localhost
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster/munge/socket
StateSaveLocation=$cluster/slurm/state
SlurmdSpoolDir=$cluster/slurm/spool
SlurmctldPidFile=$cluster/slurm/slurmctld.pid
SlurmdPidFile=$cluster/slurm/slurmd.pid
SlurmctldLogFile=$cluster/slurm/slurmctld.log
SlurmdLogFile=$cluster/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
ReturnToService=2
MailProg=/bin/true
# A summary job whose array has failed is cancelled, so that the queue empties.
DependencyParameters=kill_invalid_depend
# Ended jobs stay known to scontrol for their states and exit codes.
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=100 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -f "$SLURM_CONF" || fail "slurmctld did not start: $(logs)"
slurmd -f "$SLURM_CONF" || fail "slurmd did not start: $(logs)"
idle() { [ "$(sinfo -h -n "$node" -o %T 2>/dev/null)" = idle ]; }
wait_until 60 idle || fail "node $node is not idle after 60 s: $(sinfo -N -l 2>&1) $(logs)"

# The recipe on the small grid: the script it writes, submitted by the commands it prints.
shrunk "$emit" >emit.sh
bash -e -o pipefail emit.sh >submit.sh 2>emitted.txt || fail "--emit-slurm failed: $(cat emit.sh emitted.txt)"
grep -qx -- "#SBATCH --array=1-$small_runs" "$script" ||
  fail "the job script is not an array of the small grid's $small_runs runs: $(cat "$script")"
while IFS= read -r line; do
  grep -qxF -- "#   $line" "$script" || fail "the job script's head does not show how to submit it ($line): $(cat "$script")"
done <submit.sh
bash -e -o pipefail submit.sh >submitted.txt 2>&1 || fail "the submission failed: $(cat submit.sh submitted.txt) $(logs)"

wait_until 300 queue_empty || fail "jobs still queued after 300 s: $(squeue) $(logs)"

outputs() {
  local file
  for file in slurm-*.out; do
    [ -f "$file" ] && printf '\n--- %s\n%s' "$file" "$(cat "$file")"
  done
}
states=$(scontrol -o show job | sed -E 's/^JobId=([0-9]+) .*JobState=([A-Z_]+) .*ExitCode=([0-9:]+).*/job \1 \2 \3/')
[ "$(grep -c ' COMPLETED 0:0$' <<<"$states")" -eq $((small_runs + 1)) ] ||
  fail "not every task and the summary job completed (job, state, exit code:signal):"$'\n'"$states $(outputs) $(logs)"
for k in $(seq 1 "$small_runs"); do
  grep -qs "^run $k of $small_runs done: " slurm-*_"$k".out || fail "task $k did not make run $k: $(outputs)"
done
summary=$(grep -ls '^summary: ' slurm-*.out)
[ -n "$summary" ] || fail "no job wrote the summary: $(outputs)"
grep -q "^runs: $small_runs in \"$out\", 0 run now, $small_runs complete already$" "$summary" ||
  fail "the summary job did not find every run complete: $(outputs)"
compare_with_plain_sweep "$out"
cd / && rm -rf "$workdir"
echo "a Slurm array of $small_runs tasks on $(nproc) CPUs made the runs; their summary is the plain sweep's"
