# shellcheck shell=bash disable=SC2154  # $work is the caller's
# Sourced by the bench scripts. start_xvfb: a private Xvfb in a process group of its own, which
# the caller's clean-up ends with the rest of "${pids[@]}"; DISPLAY names it. Needs $work.
start_xvfb() {
  exec 3>"$work/display"
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null &
  pids+=($!)
  disown
  for _ in $(seq 400); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
}

# The program's window once it shows (within about 4 s), else nothing.
window_shown() {
  local window=""
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name "Orvanta" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.02
  done
  echo "$window"
}
