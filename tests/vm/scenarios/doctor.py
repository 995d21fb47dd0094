# corvane --doctor on a real kernel: with the adapter plugged in, uinput loaded and the udev
# rules installed, --com1 auto's choice is the adapter's by-id name and every line is ok
# (real time aside, which the guest's root may or may not have); a process that holds the
# adapter is named; the running driver's own hold of it is no fault, and the copy is named.
from rig import BY_ID, Driver, log

g = sc.guest
sc.adapter_pad()

DOCTOR = "XDG_RUNTIME_DIR=/run/user/0 HOME=/root corvane --doctor --registry /tmp/doctor.reg"


def doctor(what):
    status, out = g.run(DOCTOR)
    log("corvane --doctor, %s (status %d):\n%s" % (what, status, out.rstrip()))
    return status, out.splitlines()


def line_of(lines, start):
    found = [l for l in lines if l[6:].startswith(start)]
    return found[0] if found else "(no line '%s')" % start


status, lines = doctor("all fine")
port = line_of(lines, "port:")
sc.check(port.startswith("ok    port: " + BY_ID + " (--com1 auto: the one adapter in "
                         "/dev/serial/by-id): ok"), "the adapter is auto's choice: " + port)
sc.check(line_of(lines, "keys:").startswith("ok    keys: auto takes uinput"),
         "keys through uinput: " + line_of(lines, "keys:"))
for want in ("uinput (keys): /dev/uinput opens for this user", "uinput (keys): the module is "
             "loaded", "uinput (keys): the udev rule /etc/udev/rules.d/60-corvane.rules is "
             "installed", "copy: no copy of corvane runs for this user"):
    sc.check("ok    " + want in lines, "'%s' among:\n%s" % (want, "\n".join(lines)))
fixes = [l for l in lines if not l.startswith("ok    ") and "real time:" not in l]
sc.check(not fixes, "nothing to mend but real time: %s" % fixes)

# Another program on the adapter.
g.sh("sh -c 'exec sleep 60 <%s' >/dev/null 2>&1 & echo $! >/tmp/holder.pid" % BY_ID)
holder = g.wait_for("test -s /tmp/holder.pid && cat /tmp/holder.pid", 10, "no holder").strip()
g.wait_for("ls -l /proc/%s/fd | grep -q ttyUSB0" % holder, 10, "the holder has not opened it")
status, lines = doctor("the adapter held by another program")
want = "FIX   port: %s (--com1 auto: the one adapter in /dev/serial/by-id): held by sleep " \
       "(process %s): end it (kill %s)" % (BY_ID, holder, holder)
sc.check(want in lines and status == 1, "the holder named, status 1 (%d):\n%s" %
         (status, "\n".join(lines)))
g.sh("kill %s" % holder)

# The driver itself holds it: named as the copy that runs, and no fault.
driver = Driver(g, "auto", keys="print")
driver.wait_status("Corvane functioning", 30)
status, lines = doctor("while the driver runs")
sc.check(line_of(lines, "port:").endswith("ok, held by the copy of corvane that runs (process %d)"
                                          % driver.pid), "the driver's hold: " +
         line_of(lines, "port:"))
sc.check(line_of(lines, "copy:").startswith("ok    copy: corvane runs (process %d, port %s)" %
                                            (driver.pid, BY_ID)),
         "the copy named: " + line_of(lines, "copy:"))
sc.check(driver.stop() == 0, "the driver ends with status 0 after SIGTERM")
