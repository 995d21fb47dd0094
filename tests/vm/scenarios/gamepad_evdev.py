# --gamepad uinput on the real kernel, as evdev shows it: the joystick "Corvane game pad" is a
# device of its own beside the virtual keyboard, with the two axes and the ten buttons of the
# README's table and nothing else, and udev takes it for a joystick; each frame that changes
# something gives one report (the pad sends every frame again and again: the repeats give
# nothing); with Transmit keys off, not one key comes from the keyboard; and SIGTERM with the
# stick pushed and buttons held gives nothing but the centred report, then the device is gone.
import re

from rig import (BY_ID, EV_ABS, EV_KEY, GAMEPAD, KEYBOARD, Driver, EventLog, bits, event_node,
                 input_devices, key_codes, keyboard_event_node, log, readme_gamepad)

REGISTRY = "/tmp/gamepad-nokeys.reg"
g = sc.guest
codes = key_codes()
table = readme_gamepad(sc.source_dir)
axes = [code for control, code, _ in table if "buttons" not in control]
buttons = [code for control, code, _ in table if "buttons" in control]
sc.check(axes == ["ABS_X", "ABS_Y"] and len(buttons) == 10,
         "the README's table has the stick's two axes and ten buttons: %s" % table)


def evtest_capabilities(node):
    """What evtest says of the device before it waits for events: its id line, its name, and
    {event type: {code name: {"Min": -64, ...}}}."""
    g.sh("evtest %s >/tmp/evtest.out 2>&1 & echo $! >/tmp/evtest.pid" % node)
    pid = int(g.sh("cat /tmp/evtest.pid").strip())
    # Once it waits in select() it has printed everything; SIGTERM ends it and flushes its output.
    g.wait_for("grep -qE 'select|poll' /proc/%d/wchan" % pid, 20, "evtest did not start waiting")
    g.run("kill -TERM %d; wait %d" % (pid, pid))
    out = g.sh("cat /tmp/evtest.out")
    ident = re.search(r"^Input device ID: (.*)$", out, re.M)
    name = re.search(r'^Input device name: "(.*)"$', out, re.M)
    types, current, code = {}, None, None
    for line in out.splitlines():
        m = re.match(r"  Event type \d+ \((\w+)\)$", line)
        if m:
            current = types.setdefault(m.group(1), {})
            continue
        m = re.match(r"    Event code \d+ \((\w+)\)$", line)
        if m and current is not None:
            code = current.setdefault(m.group(1), {})
            continue
        m = re.match(r"      (\w+) +(-?\d+)$", line)
        if m and code is not None:
            code[m.group(1)] = int(m.group(2))
        if line.startswith("Properties:"):
            current = code = None
    return (ident.group(1) if ident else None, name.group(1) if name else None, types, out)


def udev_property(node, name):
    out = g.sh("udevadm info -q property %s" % node)
    m = re.search(r"^%s=(.*)$" % name, out, re.M)
    return m.group(1) if m else None


g.sh("HOME=/root corvane --registry %s --set TransmitKeys=off" % REGISTRY)
pad = sc.adapter_pad()
driver = Driver(g, BY_ID, registry=REGISTRY, extra="--gamepad uinput")
node = event_node(g, GAMEPAD)
keyboard = keyboard_event_node(g)
stick = EventLog(g, node, "gamepad")
keys = EventLog(g, keyboard, "keyboard")
driver.wait_status("Corvane functioning", 30)
sc.check(re.search(r"game controller uinput \(the joystick \"%s\"\)" % GAMEPAD, driver.stderr()),
         "the start-up line names the game controller: " + driver.stderr())

# What it is: evtest's view, the kernel's bit masks beside the keyboard's, udev's classes.
ident, name, types, text = evtest_capabilities(node)
log("evtest %s:\n%s" % (node, text.split("Testing ...")[0].rstrip()))
sc.check(name == GAMEPAD, "evtest names it %r" % name)
sc.check(ident == "bus 0x13 vendor 0x0 product 0x1 version 0x1",
         "on bus RS232 with no vendor, product 1, version 1: %s" % ident)
sc.check(set(types) == {"EV_SYN", "EV_KEY", "EV_ABS"}, "event types %s" % sorted(types))
sc.check(sorted(types.get("EV_KEY", {})) == sorted(buttons),
         "the ten buttons and no key: %s" % sorted(types.get("EV_KEY", {})))
abs_x, abs_y = types.get("EV_ABS", {}).get("ABS_X", {}), types.get("EV_ABS", {}).get("ABS_Y", {})
sc.check(sorted(types.get("EV_ABS", {})) == ["ABS_X", "ABS_Y"], "two axes: %s" % types.get("EV_ABS"))
for axis, info, low, high in (("ABS_X", abs_x, -64, 63), ("ABS_Y", abs_y, -63, 64)):
    sc.check(info.get("Min") == low and info.get("Max") == high and info.get("Flat") == 4 and
             info.get("Fuzz", 0) == 0 and info.get("Value") == 0,
             "%s from %d to %d, flat 4, no fuzz, at 0: %s" % (axis, low, high, info))

devices = input_devices(g)
mine, theirs = devices.get(GAMEPAD, {}), devices.get(KEYBOARD, {})
log("/proc/bus/input/devices: %s %s; %s %s" % (GAMEPAD, mine, KEYBOARD, theirs))
button_codes = {codes[b] for b in buttons}
sc.check(bits(mine.get("EV", "0")) == {0, 1, 3} and bits(mine.get("KEY", "0")) == button_codes
         and bits(mine.get("ABS", "0")) == {0, 1}, "the joystick's masks: %s" % mine)
sc.check(3 not in bits(theirs.get("EV", "0")) and not bits(theirs.get("KEY", "0")) & button_codes,
         "the keyboard has no axis and none of the buttons: %s" % theirs)
sc.check(node != keyboard, "two event devices: %s, %s" % (node, keyboard))
sc.check(udev_property(node, "ID_INPUT_JOYSTICK") == "1" and
         udev_property(node, "ID_INPUT_KEYBOARD") is None, "udev takes %s for a joystick" % node)
sc.check(udev_property(keyboard, "ID_INPUT_KEYBOARD") == "1" and
         udev_property(keyboard, "ID_INPUT_JOYSTICK") is None,
         "udev takes %s for a keyboard" % keyboard)

# The frames: each one waited for (its report) before the next; what each report should hold,
# from the one before: the axes that moved, ABS_Y the pad's Y negated, then each button that
# changed, in the order of Button 1 to Button 10.
steps = [dict(x=20), dict(x=50), dict(x=50, y=30), dict(x=-64, y=-64), dict(x=63, y=63), dict()]
for i in range(10):
    steps += [dict(buttons=1 << i), dict()]
steps += [dict(x=-7, y=9, buttons=0x3FF), dict(x=63, y=-40, buttons=0x201)]


# The kernel passes a device's events on in packets sized by what the device has (two axes, a
# SYN_REPORT, room for 7 keys: input_estimate_events_per_packet): a report of more than 10
# events, the stick moved with nine or ten buttons changing, comes as two, the first closed by a
# SYN_REPORT of the kernel's own.
PACKET = 10


def reports(before, after):
    """The reports a frame should give after the one before it."""
    out = []
    for axis, key, sign in (("ABS_X", "x", 1), ("ABS_Y", "y", -1)):
        if before.get(key, 0) != after.get(key, 0):
            out.append((EV_ABS, codes[axis], sign * after.get(key, 0)))
    for i, b in enumerate(buttons):
        was, now = before.get("buttons", 0) >> i & 1, after.get("buttons", 0) >> i & 1
        if was != now:
            out.append((EV_KEY, codes[b], now))
    return [out[i:i + PACKET] for i in range(0, len(out), PACKET)]


want, state = [], {}
for step in steps:
    want += reports(state, step)
    state = step
    pad.set(**step)
    got = stick.wait_reports(len(want), 10)
    if not sc.check(got == want, "frame %s: reports %s, not %s" % (step, got[len(want) - 3:],
                                                                  want[-3:])):
        break
# Held: the stick down and right, Buttons 1 and 10. SIGTERM: everything let go in one report,
# then the device removed. The report reaches a reader only if it reads before the removal:
# evdev drops what a reader has not read when its device goes (on 2 cores dd misses it about
# one time in four), so here it may be missing, but nothing else may come.
sc.check(driver.stop() == 0, "SIGTERM: status 0")
stick.stop()
got = stick.reports()
tail = got[len(want):]
sc.check(got[:len(want)] == want and tail in ([], reports(state, {})),
         "SIGTERM: nothing but the centred report, once: %s" % tail)
log("%d reports for %d frames; at SIGTERM the centred report %s" % (
    len(got), len(steps), "came" if tail else "was lost to the reader, the device went first"))
sc.check(GAMEPAD not in input_devices(g), "the joystick is gone once the driver has ended")
seen = keys.keys()
keys.stop()
sc.check(seen == [], "Transmit keys off: no key event from the keyboard: %s" % seen)
pad.release_all()
