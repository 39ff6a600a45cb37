#!/usr/bin/env bash
# The package's demo on an emulated machine: installs what is needed, builds,
# boots a machine in a fresh system root, copies the setup bootstrapper and
# the demo's own programs in, runs them, and shows what they printed and what
# the machine logged. The package installs itself the way a user installs
# it: the administrator runs Setupor.exe /quiet, which runs the runtime
# installers and the installer database it carries; that copies every
# deliverable, writes the registry and registers and starts the device monitor
# service (which creates the first device instance). Then the broker road: a
# client that loads the client library, which starts the broker, and the
# settings the broker keeps. Then the ASIO road: a
# 32-bit and a 64-bit host create the ASIO drivers of their registry views.
# Then the device road: a Tavra plugged into the machine's USB port gets the
# kernel driver, which publishes its control filter; the service attaches
# the instance and starts the broker, whose file the trust store lists; the
# broker attaches to the filter, a client of it sets the device's rate and
# sees the notification, the audio-stack harness plays through one of the
# driver's audio filters, and the device is unplugged again. Then the
# rebinding road: a Tavra plugged bound to the USB audio class driver waits
# for a user at the console; at the logon the service starts the rebinding
# tool, which binds the device to the package INF, and the driver takes it.
# JOBS sets the number of parallel builds (default: the CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build build/demo -j "${JOBS:-$(nproc)}" --target emhost emhostd Msiexec Winlogon Setupor PackageSigning \
  StreamingDriver FrameworkTour ParmlinkTour ShowInstance AsioHost AsioHost64 KsHarness

bin=$PWD/build/demo/bin
root=$(mktemp -d /tmp/tavra-demo-XXXXXX)
export TAVRA_MACHINE_ROOT=$root
# The panel's picture, kept after the demo (its machine's root is not).
shot=$PWD/build/demo/panel.png
xvfb=
trap '"$bin/emhost" stop >/dev/null 2>&1 || true; rm -rf "$root"; [[ -z $xvfb ]] || kill "$xvfb"' EXIT
folder='C:\Program Files\Tavra'
tools='C:\Tools'

step() { printf '\n== %s\n' "$*"; }

# Runs a command line inside the machine (at most RUN_BOUND seconds, 20
# unless set; emhost run's options, such as --user, before it), shows what
# the program printed (its part of the console log) and stops the demo
# unless it exited with code 0.
run() {
  local shown status
  shown=$(wc -l <"$root/Logs/console.log")
  status=$(timeout "${RUN_BOUND:-20}" "$bin/emhost" run "$@") || true
  echo "$status"
  tail -n "+$((shown + 1))" "$root/Logs/console.log"
  if [[ $status != *" exited with 0x00000000" ]]; then
    echo "The program did not exit with code 0: ${*: -1}" >&2
    exit 1
  fi
}

step "Boot an emulated machine in $root"
"$bin/emhost" boot
touch "$root/Logs/console.log"

step "Copy the setup bootstrapper into the administrator's downloads and the demo's own programs under $tools"
setupor='C:\Users\administrator\Downloads\Setupor.exe'
"$bin/emhost" install "$bin/Setupor" "$setupor"
for program in FrameworkTour ParmlinkTour ShowInstance AsioHost AsioHost64 KsHarness; do
  "$bin/emhost" install "$bin/$program" "$tools\\$program.exe"
done
ls "$root/drive_c/Tools"

step "Install the package's catalog of digests (its signing, bin/Tavra.cat) into the machine's trust store: the bootstrapper runs only trusted runtime installers, the service starts only a trusted broker"
"$bin/emhost" trust install "$bin/Tavra.cat"
"$bin/emhost" trust list

step "Run FrameworkTour.exe inside the machine"
run '"c:/TOOLS/FrameworkTour.exe" DeviceID="DeviceID0102030405060708"'

step "Install the package as the administrator: Setupor.exe /quiet runs the runtime installers and the installer database it carries, which copies every deliverable under $folder, writes the registry (the driver key, the ASIO driver, the rebinding tool and its candidate lists) and registers and starts the device monitor service"
run --user administrator "\"$setupor\" /quiet"
grep -F 'Setupor.exe' "$root/Logs/launches.log"
grep -F 'msiexec.exe' "$root/Logs/launches.log"
(cd "$root/drive_c/Program Files/Tavra" && find . -type f | sort)

step "The device monitor service runs (started by the installation; waiting at most 10 s)"
for ((i = 0; i < 100; ++i)); do
  grep -q "Service started" "$root/Logs/events.log" 2>/dev/null && break
  sleep 0.1
done
"$bin/emhost" services
"$bin/emhost" events

step "Run ParmlinkTour.exe: the client library, loaded from the folder the registry names, starts the broker of instance 1, which the service created (no device attached)"
run "\"$tools\\ParmlinkTour.exe\""

# The broker's state in `emhost ps`: running, ended with code 0, or other.
broker_state() {
  "$bin/emhost" ps | awk '/Brokerd\.exe/ { state = $3 == "running" ? "running" : $4 == "0x00000000" ? "ended" : "failed" }
    END { print state ? state : "absent" }'
}

# Waits (at most 10 s) for the broker to end by itself and stops the demo
# unless it ended with code 0.
wait_broker_end() {
  for ((i = 0; i < 100; ++i)); do
    [[ $(broker_state) == running ]] || break
    sleep 0.1
  done
  "$bin/emhost" ps
  if [[ $(broker_state) != ended ]]; then
    echo "The broker did not end with code 0 (it is $(broker_state))." >&2
    exit 1
  fi
}

# Unplugs the Tavra of port 1, waits for its broker to end with code 0 and
# for the driver to unload (at most 10 s each) and shows the kernel's state.
unplug_tavra() {
  "$bin/emhost" unplug 1
  wait_broker_end
  for ((i = 0; i < 100; ++i)); do
    [[ $("$bin/emhost" kernel | sed -n 1p) == "tavras 0, driver not loaded"* ]] && break
    sleep 0.1
  done
  "$bin/emhost" kernel | sed -n 1p
}

step "The broker ends by itself once its last client has left (waiting at most 10 s)"
wait_broker_end

step "The settings the broker keeps in the instance key (ShowInstance.exe)"
run "\"$tools\\ShowInstance.exe\""

step "The ASIO road: a 32-bit host lists the ASIO drivers of its view and creates each (no device yet: init answers ASIOFalse)"
run '"C:\Tools\AsioHost.exe"'

step "The same from a 64-bit host, which finds the 64-bit build in its view"
run '"C:\Tools\AsioHost64.exe"'

step "The device road: plug a Tavra into USB port 1; the daemon loads the driver (StreamingDriver.so beside emhostd), which publishes its control filter"
"$bin/emhost" plug 1
"$bin/emhost" interfaces
"$bin/emhost" kernel | sed -n 1p


# The launch log's lines that start a broker with the service as parent.
service_broker_starts() {
  local service
  service=$("$bin/emhost" ps | awk '/Plugwatch\.exe/ && $3 == "running" { print $1; exit }')
  grep -F "(parent $service): " "$root/Logs/launches.log" | grep -F 'Brokerd.exe' || true
}

step "The service attaches the Tavra (instance 1: LastPath, Attached) and starts its broker after the trust check (waiting at most 10 s)"
for ((i = 0; i < 100; ++i)); do
  [[ -n $(service_broker_starts) ]] && break
  sleep 0.1
done
"$bin/emhost" ps
service_broker_starts
if [[ -z $(service_broker_starts) ]]; then
  echo "The service did not start the broker." >&2
  exit 1
fi
run "\"$tools\\ShowInstance.exe\""

step "Run ParmlinkTour.exe rate 96000: the library connects to the broker the service started, which attaches to the driver; the client sets the rate and waits for the broker's notification"
"$bin/emhost" tavra 1 log clear >/dev/null
broker_starts=$(grep -c 'Brokerd.exe' "$root/Logs/launches.log")
run "\"$tools\\ParmlinkTour.exe\" rate 96000"
if [[ $(grep -c 'Brokerd.exe' "$root/Logs/launches.log") != "$broker_starts" ]]; then
  echo "The client library started a second broker instead of connecting to the service's." >&2
  exit 1
fi

step "What the Tavra received: one sampling-frequency SET (21 01 0001 0181: the internal clock, interface 1), then the clock selector's requests (entity 0x80)"
"$bin/emhost" tavra 1 log

step "Play 2 s of a ramp through the driver's \"Zarn Tavra Stereo Out 1-2\" at the new rate: the audio-stack harness (KsHarness.exe) finds the filter among the machine's interfaces by category and name, creates a pin and streams 200 frames of 10 ms, as the audio stack would"
interfaces=""
while IFS= read -r interface; do interfaces+=" \"$interface\""; done < <("$bin/emhost" interfaces)
run "\"C:\\Tools\\KsHarness.exe\" --category render --name \"Zarn Tavra Stereo Out 1-2\" --play ramp --frames 200 --pcm 96000,2,32$interfaces"

# The ASIO host tool's queries of the plugged Tavra, one line per call.
asio_queries='Tavra init getDriverVersion getSampleRate "setSampleRate 48000" getSampleRate getClockSources getChannels "getChannelInfo 4 in" "getChannelInfo 0 out" getLatencies getBufferSize'

step "The ASIO driver on the plugged Tavra, from a 32-bit host: init opens its control filter (and connects its broker), then the rate, clock sources, channels, latencies and the kernel driver's build"
run "\"C:\\Tools\\AsioHost.exe\" $asio_queries"

step "The same from a 64-bit host"
run "\"C:\\Tools\\AsioHost64.exe\" $asio_queries"

step "ASIO streaming: the Tavra in loopback returns outputs 1-6 on inputs 1-6; the host tool streams 10 s at 48000 Hz with the smallest buffer (64 samples), writes a ramp stamped with each sample's frame into every output and measures the round trip on the inputs, next to the latencies the driver reports (input + output; the simulated device adds a fixed 256 frames)"
"$bin/emhost" tavra 1 loopback on
# Ten seconds of the kernel's time, which a busy host runs late: the host
# tool waits up to ten times the stream for its switches.
RUN_BOUND=120 run "\"C:\\Tools\\AsioHost.exe\" Tavra init \"setSampleRate 48000\" getBufferSize \"createBuffers 6 6 64\" \"loopback 7500\" disposeBuffers"
"$bin/emhost" tavra 1 loopback off

# The panel draws on the X display given ($DISPLAY), or on an Xvfb server of
# the demo's own on a free display number (local socket only).
display=${DISPLAY:-}
if [[ -z $display ]]; then
  for ((n = 90; n < 200; ++n)); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] || break
  done
  display=:$n
  Xvfb "$display" -nolisten tcp -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  for ((i = 0; i < 100; ++i)); do
    [[ -S /tmp/.X11-unix/X$n ]] && break
    sleep 0.1
  done
fi
step "The machine's programs draw on the X display $display from here on"
"$bin/emhost" display x11 "$display"
"$bin/emhost" display

step "The control panel on the plugged Tavra: Panel.exe starts (not waited for: it runs until it is closed), its engine connects through the client library to the broker the service started, and it opens its window (waiting at most 10 s)"
"$bin/emhost" run "\"$folder\\Panel.exe\"" >/dev/null 2>&1 &
panel_run=$!
# The panel's main window as "emhost windows" lists it: handle, left, top, width.
panel_window() { "$bin/emhost" windows | awk '/_ControlPanel/ && / visible / { split($3, at, ","); print $1, at[1], at[2], $4; exit }'; }
for ((i = 0; i < 100; ++i)); do
  [[ -n $(panel_window) ]] && break
  sleep 0.1
done
"$bin/emhost" windows | grep -F '_ControlPanel' || { echo "The panel opened no window." >&2; exit 1; }
read -r hwnd left top width < <(panel_window)

# What the status strip's attach label shows once the panel has the
# broker's attach state: Demo/PanelConnected.png, that label's part of the
# window at (99, 394) as the English skin draws "Hardware Connected" (made
# with emhost screenshot <window> <file> 99 394 144 16; make it again when
# the status strip's place or font changes).
step "The panel shows the connected Tavra: the status strip's attach label reads \"Hardware Connected\" (emhost shows: the window's picture holds Demo/PanelConnected.png at 99,394; waiting at most 10 s)"
if ! "$bin/emhost" shows "$hwnd" 99 394 "$PWD/Demo/PanelConnected.png" 10; then
  echo "The panel does not show the connected Tavra." >&2
  exit 1
fi

step "A screenshot of the panel's window: the device's versions, clock source, rate and buffer size, the host-control switch, the support links and the status strip"
"$bin/emhost" screenshot "$hwnd" "$shot"
echo "The panel's window: $shot"

step "Close the panel by its close box (a click through the machine's input): it ends with exit code 1 (0x00000001 in emhost ps)"
"$bin/emhost" click $((left + width - 12)) $((top + 12))
wait "$panel_run" || true
"$bin/emhost" ps | grep -F 'Panel.exe'
if ! "$bin/emhost" ps | grep -F 'Panel.exe' | grep -q 'ended   0x00000001'; then
  echo "The panel did not end with exit code 1." >&2
  exit 1
fi

step "Unplug it: the service marks the instance detached, the broker lets go of the filter, the device is removed and the driver unloaded, leaving no kernel pool behind"
unplug_tavra

step "The settings the broker kept, the device's rate among them (ShowInstance.exe)"
run "\"$tools\\ShowInstance.exe\""

step "The rebinding road: plug a Tavra bound to the USB audio class driver, as Windows may bind it before the package's driver owns it: the class driver publishes only its audio interface (\"\\global\"), which streams nothing, and no control filter"
events_shown=$("$bin/emhost" events | wc -l)
"$bin/emhost" plug 1 --bound-to usbaudio
"$bin/emhost" interfaces

# The event log's lines since the rebinding road began.
new_events() { "$bin/emhost" events | tail -n "+$((events_shown + 1))"; }

# Waits (at most 10 s) for an event log line holding the text since the
# rebinding road began, and stops the demo when none comes.
wait_event() {
  for ((i = 0; i < 100; ++i)); do
    new_events | grep -qF "$1" && return 0
    sleep 0.1
  done
  new_events
  echo "The event log has no \"$1\"." >&2
  exit 1
}

step "The service finds the device's audio interface in its candidate list (RebinderCandidates), but the rebinding tool runs in the console session and no user is logged on: nothing starts yet (waiting at most 10 s)"
wait_event "no active session"
new_events
"$bin/emhost" session

step "Log a user on at the console (emhost session logon 1): the service hears the logon (session change 5), scans the audio interfaces again and starts the 64-bit rebinding tool in the console session as the system; the tool binds the device to the package INF (its events under \"Rebinder\"), the class driver's interface goes and the driver's control filter arrives (waiting at most 10 s)"
broker_starts=$(service_broker_starts | wc -l)
"$bin/emhost" session logon 1
wait_event "Rebinder: DiInstallDevice succeeded"
new_events
grep -F 'Rebinder.exe' "$root/Logs/launches.log"
"$bin/emhost" interfaces
if "$bin/emhost" interfaces | grep -qiF '\global'; then
  echo "The class driver's audio interface is still there." >&2
  exit 1
fi

step "The service attaches the rebound Tavra and starts its broker (waiting at most 10 s)"
for ((i = 0; i < 100; ++i)); do
  [[ $(service_broker_starts | wc -l) -gt $broker_starts ]] && break
  sleep 0.1
done
"$bin/emhost" ps
if [[ $(service_broker_starts | wc -l) -le $broker_starts ]]; then
  echo "The service did not start the broker for the rebound Tavra." >&2
  exit 1
fi
service_broker_starts | tail -n 1
run "\"$tools\\ShowInstance.exe\""

step "Unplug it: the service detaches the instance, the broker ends and the driver unloads"
unplug_tavra

step "The machine's launch log (the broker's command line is the service's and the client library's: the same)"
cat "$root/Logs/launches.log"

step "Stop the machine"
"$bin/emhost" stop
