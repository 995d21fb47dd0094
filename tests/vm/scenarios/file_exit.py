# Held keys go up when the driver is ended through its window's File, Exit: the window on a
# private X server in the guest (Xvfb), the taps on its menu bar by xdotool, the keys on uinput.
from rig import BY_ID, SKIP, Driver, EventLog, Failure, key_codes, keyboard_event_node, log

g = sc.guest
if g.run("test -x /usr/bin/Xvfb && test -x /usr/bin/xdotool")[0] != 0:
    log("skipped: the guest has no Xvfb or xdotool (this machine had none to give it)")
    raise SystemExit(SKIP)
REGISTRY = "/tmp/exit.reg"
X = "DISPLAY=:1 SDL_VIDEODRIVER=x11"
# The window at scale 1 is the handheld's 240 x 320 screen: File is at the left of the menu bar
# (its labels on row 307), and its menu opens above the bar (294) with Exit in the upper of its
# two 20-pixel rows.
FILE = (16, 307)
EXIT = (20, 263)

codes = key_codes()
pad = sc.adapter_pad()
g.run("killall Xvfb; rm -f /tmp/.X1-lock /tmp/.X11-unix/X1")
g.sh("Xvfb :1 -screen 0 320x400x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &")
g.wait_for("test -S /tmp/.X11-unix/X1", 30, "Xvfb did not start: " +
           g.run("cat /tmp/xvfb.log")[1])
sc.set_keys(REGISTRY, [("Right", 0x27), ("Button2", 0xC1)])
driver = Driver(g, BY_ID, registry=REGISTRY, display="sdl", extra="--scale 1", env=X)
events = EventLog(g, keyboard_event_node(g))
driver.wait_status("Corvane functioning", 30)
pad.hold(x=63, buttons=0x2)
down = events.wait_keys(2, 20, "held keys")
sc.check(sorted(down) == sorted([(codes["KEY_RIGHT"], 1), (codes["KEY_PROG2"], 1)]),
         "held: Right and PROG2 down, no Super: %s" % down)
# Found by its process (SDL sets _NET_WM_PID); the guest has no X locale data for the title.
window = g.wait_for("%s xdotool search --pid %d" % (X, driver.pid), 20,
                    "no window of the driver").split()[0]
# A tap that comes before the window has drawn its menu is lost: tap again until it ends.
for attempt in range(10):
    g.sh("%s xdotool mousemove --window %s %d %d click 1" % (X, window, FILE[0], FILE[1]))
    g.sh("%s xdotool mousemove --window %s %d %d click 1" % (X, window, EXIT[0], EXIT[1]))
    if g.run("n=0; while [ ! -s %s ] && [ $n -lt 40 ]; do usleep 50000; n=$((n+1)); done; "
             "test -s %s" % (driver.status_file, driver.status_file))[0] == 0:
        break
log("File, Exit tapped %d time(s)" % (attempt + 1))
sc.check(driver.stop(None) == 0, "File, Exit: status 0")
after = [e for e in events.wait_keys(4, 10, "released") if e[1] != 2]
events.stop()
sc.check(sorted(after[2:]) == sorted([(codes["KEY_RIGHT"], 0), (codes["KEY_PROG2"], 0)]),
         "File, Exit: each held key went up once: %s" % after)
pad.release_all()
g.run("killall Xvfb")
