# --keys uinput on the real kernel: the virtual keyboard shows under its name, every code of the
# README's key table arrives as the Linux key the table gives it (read from the event device),
# a hardware button's code comes without the VK_LWIN that goes before it, a VK_LWIN of its own is
# a Super tap, and the keys held when the driver is ended by SIGTERM go up.
import os
import re

from rig import BY_ID, CONTROLS, Driver, EventLog, Failure, key_codes, keyboard_event_node, log

REGISTRY = "/tmp/keys.reg"


def readme_table(path):
    """(code, Linux key name, hardware button) for each code of the README's key table."""
    rows, inside = [], False
    for line in open(path):
        if line.startswith("| code (hex) | Linux key |"):
            inside = True
            continue
        if not inside:
            continue
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if set(cells[0]) <= set("-"):
            continue
        hardware = cells[0].startswith("**")
        code_text = re.sub(r"\(.*?\)", "", cells[0].replace("**", ""))
        codes = []
        for part in code_text.split(","):
            part = part.strip()
            if "-" in part:
                a, b = (int(x, 16) for x in part.split("-"))
                codes += list(range(a, b + 1))
            elif part:
                codes.append(int(part, 16))
        keys = []
        for part in cells[1].split(", "):
            names = re.findall(r"`(KEY_\w+)`", part)
            if len(names) == 2:  # a range: KEY_F14-KEY_F18, KEY_A-KEY_Z
                a, b = (re.match(r"(.*?)(\d*)$", n).groups() for n in names)
                if a[1]:  # by number: KEY_F14-KEY_F18, KEY_KP0-KEY_KP9
                    keys += ["%s%d" % (a[0], i) for i in range(int(a[1]), int(b[1]) + 1)]
                else:  # by letter: KEY_A-KEY_Z
                    keys += ["KEY_" + chr(c) for c in range(ord(a[0][-1]), ord(b[0][-1]) + 1)]
            else:
                keys += names
        if len(keys) != len(codes):
            raise Failure("README row %r: %d codes, %d keys" % (line.strip(), len(codes), len(keys)))
        rows += [(c, k, hardware) for c, k in zip(codes, keys)]
    return rows


g = sc.guest
table = readme_table(os.path.join(sc.source_dir, "..", "..", "README.md"))
sc.check(len(table) > 100, "the README's key table has %d codes" % len(table))
names = key_codes()
number = {k: names[k] for _, k, _ in table}
pad = sc.adapter_pad()

# Fourteen controls a run; each pressed and let go in turn.
batches = [table[i:i + len(CONTROLS)] for i in range(0, len(table), len(CONTROLS))]
wrong = []
for n, batch in enumerate(batches):
    sc.set_keys(REGISTRY, [(CONTROLS[i][0], code) for i, (code, _, _) in enumerate(batch)])
    hellos = pad.hello_count()
    driver = Driver(g, BY_ID, registry=REGISTRY)
    node = keyboard_event_node(g)
    if n == 0:
        name = g.sh("cat /sys/class/input/%s/device/name" % os.path.basename(node)).strip()
        sc.check(name == "Corvane game pad keys", "keyboard named %r" % name)
    events = EventLog(g, node)
    if not pad.wait_hello(hellos, 30):
        raise Failure("no hello from the driver; it said: " + driver.stderr())
    # The first control is held until its key comes (the pad sends its frame again and again):
    # from then on the driver has found the pad and takes every frame.
    pad.hold(**CONTROLS[0][1])
    events.wait_keys(1, 20, "first key")
    pad.release_all()
    for i in range(1, len(batch)):
        pad.press(CONTROLS[i][1])
        pad.release_all()
    want = []
    for code, key, _ in batch:
        want += [(number[key], 1), (number[key], 0)]
    got = events.wait_keys(len(want), 20, "keys")
    events.stop()
    sc.check(driver.stop() == 0, "corvane ended with status 0")
    if got != want:
        for i, (code, key, hardware) in enumerate(batch):
            mine = got[2 * i:2 * i + 2]
            if mine != [(number[key], 1), (number[key], 0)]:
                wrong.append("0x%02X (%s%s): got %s" % (code, key, ", hardware" if hardware else "",
                                                       mine))
        if len(got) != len(want):
            wrong.append("batch %d: %d events, %d wanted: %s" % (n, len(got), len(want), got))
log("%d codes checked in %d runs" % (len(table), len(batches)))
sc.check(not wrong, "codes that did not arrive as the README says:\n  " + "\n  ".join(wrong))

# Held keys go up when the driver is ended: the stick right and Button 2 (0xC1, a hardware
# button) held down.
sc.set_keys(REGISTRY, [("Right", 0x27), ("Button2", 0xC1)])
driver = Driver(g, BY_ID, registry=REGISTRY)
events = EventLog(g, keyboard_event_node(g))
driver.wait_stderr("Corvane functioning", 30, "the pad was not found")
pad.hold(x=63, buttons=0x2)
down = events.wait_keys(2, 20, "held keys")
sc.check(sorted(down) == sorted([(names["KEY_RIGHT"], 1), (names["KEY_PROG2"], 1)]),
         "held: Right and PROG2 down, no Super: %s" % down)
sc.check(driver.stop("TERM") == 0, "SIGTERM: status 0")
after = [e for e in events.wait_keys(4, 10, "released") if e[1] != 2]
events.stop()
sc.check(sorted(after[2:]) == sorted([(names["KEY_RIGHT"], 0), (names["KEY_PROG2"], 0)]),
         "SIGTERM: each held key went up once: %s" % after)
pad.release_all()
