# --gamepad uinput on the real kernel, as a game sees it: sdl_pad (SDL's game controller API,
# with udev to find joysticks) runs in the guest before the driver starts, finds the joystick
# when it comes and takes it for a game controller, prints the mapping the README gives, reads
# the stick as a proportional stick and each of the ten buttons by the SDL name of the README's
# table; the adapter pulled with the stick pushed and a button held gives the stick at rest and
# the button up, once; SIGTERM leaves nothing pushed or held, and the controller goes.
import re
import time

from rig import (BY_ID, EV_ABS, EV_KEY, GAMEPAD, Driver, EventLog, Failure, event_node,
                 input_devices, key_codes, log, readme_gamepad)

g = sc.guest
OUT = "/tmp/sdl_pad.out"
FULL = 32767
table = readme_gamepad(sc.source_dir)
codes = key_codes()


class SdlPad:
    """sdl_pad in the guest, its lines in a file, read from a mark on."""

    def __init__(self):
        g.sh("rm -f %s; SDL_VIDEODRIVER=dummy sdl_pad >%s 2>&1 & echo $! >/tmp/sdl_pad.pid" %
             (OUT, OUT))
        self.pid = int(g.sh("cat /tmp/sdl_pad.pid").strip())
        self.mark = 0

    def lines(self):
        return g.sh("cat %s" % OUT).splitlines()

    def wait(self, pattern, timeout, what, accept=lambda m: True):
        """The first line from the mark on that matches pattern (whole), and that accept takes;
        the mark moves past it."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.lines()
            for i in range(self.mark, len(lines)):
                m = re.fullmatch(pattern, lines[i])
                if m and accept(m):
                    self.mark = i + 1
                    return m
            if time.monotonic() > deadline:
                raise Failure("%s: no line %r in %d s; sdl_pad said:\n%s" %
                              (what, pattern, timeout, "\n".join(lines[self.mark:][-20:])))
            time.sleep(0.1)

    def since(self, mark):
        return self.lines()[mark:]

    def axis(self, name, accept=lambda v: True, timeout=10):
        """The value of the next motion of axis `name` (that accept takes)."""
        return int(self.wait(r"axis %s (-?\d+)" % name, timeout, name,
                             lambda m: accept(int(m.group(1)))).group(1))


def readme_mapping():
    """The mapping line the README gives, in the block after "SDL_GameControllerMapping()"."""
    text = open(sc.source_dir + "/../../README.md").read()
    m = re.search(r"`SDL_GameControllerMapping\(\)`[^`]*?```\n(.*?)\n```", text, re.S)
    return m.group(1).strip() if m else None


sdl = SdlPad()
version = sdl.wait(r"sdl (\S+)", 20, "SDL did not start").group(1)
sc.check(not any(l.startswith("joystick") for l in sdl.since(0)),
         "no joystick before the driver: %s" % sdl.since(0))
pad = sc.adapter_pad()
driver = Driver(g, BY_ID, extra="--gamepad uinput")
stick = EventLog(g, event_node(g, GAMEPAD), "gamepad")
driver.wait_status("Corvane functioning", 30)
sdl.wait(r"joystick %s" % GAMEPAD, 20, "SDL found no joystick when the driver made it")
sc.check(sdl.wait(r"game-controller (\d)", 5, "SDL_IsGameController").group(1) == "1",
         "SDL_IsGameController is true")
mapping = sdl.wait(r"mapping (.*)", 5, "the mapping").group(1)
sdl.wait("opened", 5, "SDL did not open the controller")
log("SDL %s, mapping: %s" % (version, mapping))
sc.check(",%s," % GAMEPAD in mapping and mapping.endswith("platform:Linux"),
         "the mapping names the device, on Linux: %s" % mapping)
sc.check(readme_mapping() == mapping, "the README gives the mapping line SDL printed:\n  %s\n"
         "not:\n  %s" % (mapping, readme_mapping()))
log("SDL's binds: " + ", ".join(l[5:] for l in sdl.since(0) if l.startswith("bind ")))

# SDL's first motion of an axis after it opens the controller comes after an event of its own
# with the value 0: past it, each frame that moves the axis gives one event.
pad.set(x=20, y=20)
for axis in ("leftx", "lefty"):
    sdl.axis(axis, lambda v: abs(v) > FULL // 10)
pad.set()
for axis in ("leftx", "lefty"):
    sdl.axis(axis)

# The stick, one axis at a time: two pushes each way give two values of the right sign, the
# farther push the larger; let go, SDL's value for the stick at rest (evdev's 0, which SDL's
# scale puts half a step off its own 0, the range being one longer on one side).
rest = {}
for axis, key, sign in (("leftx", "x", 1), ("lefty", "y", -1)):  # SDL's Y points down
    values = {}
    for push in (20, 55, -30, -64):
        pad.set(**{key: push})
        values[push] = sdl.axis(axis)
    pad.set()
    rest[axis] = sdl.axis(axis)
    log("%s: %s, at rest %d" % (axis, ", ".join("%+d -> %d" % kv for kv in values.items()),
                                rest[axis]))
    sc.check(abs(rest[axis]) < FULL // 100, "%s at rest is near 0: %d" % (axis, rest[axis]))
    sc.check(sign * values[20] > 0 and sign * values[55] > sign * values[20] and
             abs(values[55]) < FULL and sign * values[-30] < 0 and
             sign * values[-64] < sign * values[-30],
             "%s proportional, the right way round: %s" % (axis, values))

# The buttons one at a time, each by SDL's name: a button, or a trigger (an axis) fully in.
names = []
for control, code, name in table:
    if "buttons" not in control:
        continue
    pad.set(**control)
    m = sdl.wait(r"(?:button (\w+) 1|axis (\w+) %d)" % FULL, 10, "%s pressed" % code)
    got = m.group(1) or m.group(2)
    names.append(got)
    pad.set()
    sdl.wait(r"(?:button|axis) %s 0" % got, 10, "%s let go" % code)
    sc.check(got == name, "%s (%s) is SDL's %s, not the README's %s" % (control, code, got, name))
log("the ten buttons by SDL's names: %s" % ", ".join(names))

# The adapter pulled with the stick pushed and Button 1 held: the stick at rest and the button
# up, once (SDL and the event device), until the pad is back and the driver finds it again.
pad.set(x=-50, y=40, buttons=1)
pushed = {"leftx": sdl.axis("leftx"), "lefty": sdl.axis("lefty")}
sdl.wait("button a 1", 10, "Button 1 held")
mark, reports = sdl.mark, len(stick.reports())
sc.monitor.pull()
driver.wait_status("Corvane functioning", 30, leave=True)
sdl.wait(r"button a 0", 20, "Button 1 let go at the pull")
hellos = pad.hello_count()
sc.monitor.plug()
sc.check(pad.wait_hello(hellos, 30), "the driver found the pad again")
sdl.wait("button a 1", 20, "Button 1 held again")
after = sdl.since(mark)
centred = ["axis leftx %d" % rest["leftx"], "axis lefty %d" % rest["lefty"], "button a 0"]
sc.check(sorted(after[:3]) == sorted(centred) and sorted(after[3:]) == sorted(
    ["axis leftx %d" % pushed["leftx"], "axis lefty %d" % pushed["lefty"], "button a 1"]),
    "pulled: the stick at rest and Button 1 up once, then back as held: %s" % after)
got = stick.reports()[reports:]
sc.check(got[:1] == [[(EV_ABS, codes["ABS_X"], 0), (EV_ABS, codes["ABS_Y"], 0),
                      (EV_KEY, codes["BTN_SOUTH"], 0)]] and len(got) == 2,
         "the event device: one centred report, then the stick pushed again: %s" % got)

# SIGTERM with the stick pushed and Button 1 held: the driver's report of the stick at rest and
# the button up, then the controller gone. SDL sees the report only if it reads it before the
# device goes (evdev drops what a reader has not read; on 2 cores SDL misses it about one time
# in three), and when a controller goes, SDL lets go of everything itself (its own 0): either
# way, nothing is left pushed or held, and nothing else comes.
pad.set(x=40, y=40, buttons=1)
sdl.axis("leftx")
mark = sdl.mark
sc.check(driver.stop() == 0, "SIGTERM: status 0")
sdl.wait("removed", 20, "the controller went")
ending = sdl.since(mark)
before = ending[:ending.index("removed")]
report = ["axis leftx %d" % rest["leftx"], "axis lefty %d" % rest["lefty"], "button a 0"]
own = ["axis leftx 0", "axis lefty 0", "button a 0"]
last = {l.rsplit(" ", 1)[0]: l for l in before}
sc.check(set(before) <= set(report + own) and
         all(last.get(l.rsplit(" ", 1)[0]) in (l, o) for l, o in zip(report, own)),
         "SIGTERM: the stick at rest and Button 1 up, then the controller gone: %s" % ending)
log("SIGTERM: SDL %s, then: %s" % ("had the driver's report" if report[0] in before else
                                   "had the device go before it read the driver's report",
                                   ", ".join(ending)))
sc.check(GAMEPAD not in input_devices(g), "the joystick is gone once the driver has ended")
stick.stop()
g.sh("kill -TERM %d" % sdl.pid)
sdl.wait("quit", 10, "sdl_pad did not end")
pad.release_all()
