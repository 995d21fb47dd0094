# The pad found on the USB adapter by --com1 auto, /dev/ttyUSB0 and the by-id name, and on the
# built-in 16550 by --com1 /dev/ttyS1: the hello is answered, the status line says so, a key
# comes through. On the adapter, QEMU's trace shows what the guest's ftdi_sio was asked: 1200
# baud, 8N1, and after the kernel raises DTR and RTS at open(2), both lines low, then RTS
# raised, then DTR, before the hello.
from rig import BY_ID, Driver, log

g = sc.guest


def finds_the_pad(pad, com1, port_line):
    hellos = pad.hello_count()
    driver = Driver(g, com1, keys="print")
    driver.wait_status("Corvane functioning", 30)
    err = driver.stderr()
    sc.check(port_line in err, "--com1 %s: standard error names %s:\n%s" % (com1, port_line, err))
    pad.hold(x=63)
    g.wait_for("grep -x 'key-down 0x27' %s" % driver.out, 10, "--com1 %s: no key" % com1)
    pad.release_all()
    g.wait_for("grep -x 'key-up 0x27' %s" % driver.out, 10, "--com1 %s: no key-up" % com1)
    sc.check(pad.hello_count() > hellos, "--com1 %s: the pad saw a hello" % com1)
    return driver


pad = sc.adapter_pad()
for com1, port_line in (("auto", "COM1 is the USB serial adapter " + BY_ID),
                        ("/dev/ttyUSB0", "port /dev/ttyUSB0"), (BY_ID, "port " + BY_ID)):
    trace = sc.trace()
    driver = finds_the_pad(pad, com1, port_line)
    sc.check(driver.stop() == 0, "--com1 %s: status 0 after SIGTERM" % com1)
    first_hello = pad.hellos[0] if pad.hellos else 0
    states, baud, data = trace.lines_before(pad.hellos[-1])
    log("--com1 %s: modem lines before the hello (DTR, RTS): %s; %s baud, %s" %
        (com1, states, baud, data))
    sc.check(baud == 1200 and data == "8N1", "--com1 %s: 1200 8N1, not %s %s" % (com1, baud, data))
    sc.check(len(states) >= 4 and states[0] == (True, True),
             "--com1 %s: the kernel raises both lines at open(2): %s" % (com1, states))
    sc.check(states[-3:] == [(False, False), (False, True), (True, True)],
             "--com1 %s: both lines low, then RTS, then DTR raised before the hello: %s" %
             (com1, states))

# The built-in port: the kernel's 8250 on the guest's ttyS1.
builtin = sc.builtin_pad()
driver = finds_the_pad(builtin, "/dev/ttyS1", "port /dev/ttyS1")
line = g.sh("stty -F /dev/ttyS1 -a")
sc.check("speed 1200 baud" in line and " cs8" in line and "-parenb" in line and "-cstopb" in line,
         "ttyS1 at 1200 8N1:\n" + line)
modem = g.run("cat /proc/tty/driver/serial | grep '^1:'")[1]
log("ttyS1 while the driver runs: " + modem.strip())
sc.check("RTS" in modem and "DTR" in modem, "ttyS1 has RTS and DTR up: " + modem)
sc.check(driver.stop() == 0, "--com1 /dev/ttyS1: status 0 after SIGTERM")
