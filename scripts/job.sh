# Sourced by the scripts a person runs from a terminal (run.sh, run-built.sh).
#
#   run_job COMMAND [ARGS...]
#
# Runs a command as a job of its own (a process group) and waits for it. Whatever stops the script
# stops that whole job at once, as Ctrl+C would: Ctrl+C itself, SIGTERM (timeout, an editor's Stop
# button) and SIGHUP (the terminal closed), sent to the script alone. The script then waits until
# every process of the job has ended and exits as a process that signal ended is reported: 130,
# 143 or 129. Otherwise run_job returns the command's status.

job_leader=""
job_signal=""
stop_job() {
  job_signal=$1
  [ -z "$job_leader" ] || kill -INT -- "-$job_leader" 2>/dev/null || true
}

run_job() {
  trap 'stop_job 2' INT
  trap 'stop_job 15' TERM
  trap 'stop_job 1' HUP
  [ -z "$job_signal" ] || exit $((128 + job_signal))
  set -m
  "$@" &
  job_leader=$!
  set +m
  # A signal that came while the job was being started stops it now.
  [ -z "$job_signal" ] || stop_job "$job_signal"
  local status
  # A signal handled above ends `wait` early; the job is waited for again until it has ended.
  while :; do
    status=0
    wait "$job_leader" || status=$?
    kill -0 "$job_leader" 2>/dev/null || break
  done
  if [ -n "$job_signal" ]; then
    # What the command started (a build's compilers) may take a moment longer to stop.
    while kill -0 -- "-$job_leader" 2>/dev/null; do sleep 0.1; done
    exit $((128 + job_signal))
  fi
  trap - INT TERM HUP
  job_leader=""
  return "$status"
}
