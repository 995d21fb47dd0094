#!/usr/bin/env python3
"""The real-kernel rig: corvane inside a QEMU guest that runs Debian's own kernel.

    rig.py boot --cache DIR --state DIR --corvane BIN --rules FILE
    rig.py run --state DIR SCENARIO.py
    rig.py poweroff --state DIR

`boot` fetches the packages the guest is made of into the cache (apt-get download, dpkg-deb -x:
nothing is installed on this machine), builds the initramfs, starts QEMU in the background and
waits for the guest's shell. `run` plays one scenario file against the running guest (each
scenario leaves the guest as it found it: the adapter plugged in, no driver running), so that
scenarios share one boot. `poweroff` ends the guest. A machine without QEMU or the packages
skips, with one line and status 77, and so does every scenario after it.

The guest:
  ttyS0      the kernel's console, into console.log (quiet: nothing after boot)
  ttyS1      a 16550 on com2.sock: the built-in port
  hvc0       the shell the rig drives (virtio console on shell.sock), so that --com1 auto's
             fallback to /dev/ttyS0 never meets it
  ttyUSB0    an FTDI adapter (usb-serial on xHCI, serial CORVANE1) on pad.sock
  monitor    QEMU's HMP monitor on monitor.sock: the adapter is pulled (device_del) and plugged
             back (device_add) there
  trace.log  QEMU's usb_serial_* trace: every line-setting and modem-control request the guest's
             ftdi_sio sends, stamped with the wall clock
  X          Xvfb, xdotool and SDL2 from this machine, where it has them, for the window's
             File, Exit

QEMU attaches the adapter only while its chardev has a peer: a scenario plugs it in by
connecting its pad (Scenario.adapter_pad) and pulls it out and back with the monitor.
"""

import argparse
import base64
import glob
import gzip
import os
import re
import shlex
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
KERNEL_META = "linux-image-amd64"
PACKAGES = ["busybox-static", "evtest", "udev"]
# Loaded in this order at boot, each after what it depends on (modinfo -F depends).
MODULES = ["virtio_pci", "virtio_console", "evdev", "uinput", "xhci_pci", "ftdi_sio"]
ADAPTER_SERIAL = "CORVANE1"
BY_ID = "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_%s-if00-port0" % ADAPTER_SERIAL
ADAPTER = "usb-serial,bus=xhci.0,chardev=pad,id=padusb,serial=" + ADAPTER_SERIAL


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def log(msg):
    print(msg, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, **kw).stdout


# ---------------------------------------------------------------------------------------------
# The guest's parts: Debian's packages, unpacked into the cache.

def image_package():
    """The kernel image package linux-image-amd64 names today, or None."""
    r = subprocess.run(["apt-cache", "depends", KERNEL_META], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    m = re.search(r"Depends: (linux-image-\S+)", r.stdout) if r.returncode == 0 else None
    return m.group(1) if m else None


def fetch(cache):
    """Downloads and unpacks the kernel and the guest's tools, once for each kernel Debian
    names; returns (root, kernel version)."""
    root = os.path.join(cache, "root")
    stamp = os.path.join(cache, "unpacked")
    for tool in ("apt-get", "apt-cache", "dpkg-deb"):
        if not shutil.which(tool):
            raise Skip("no %s on this machine" % tool)
    if not os.path.exists(depmod()) or not os.path.exists(modinfo()):
        raise Skip("no depmod or modinfo (tools/deps.sh installs kmod)")
    image = image_package()
    if image is None and os.geteuid() == 0:
        # Package lists never fetched (tools/deps.sh fetches them only to install something).
        subprocess.run(["apt-get", "update", "-qq"], stdout=subprocess.DEVNULL)
        image = image_package()
    if os.path.exists(stamp):
        with open(stamp) as f:
            had, kver = (f.read().split() + ["", ""])[:2]
        if (image is None or image == had) and os.path.isdir(os.path.join(root, "lib/modules",
                                                                          kver)):
            return root, kver
    if image is None:
        raise Skip("apt-cache names no image package for " + KERNEL_META)
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    for old in glob.glob(os.path.join(debs, "*.deb")):
        os.unlink(old)
    try:
        # apt-get download as root warns that the download is unsandboxed: harmless.
        subprocess.run(["apt-get", "download", "-q", image] + PACKAGES, cwd=debs, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    except subprocess.CalledProcessError as e:
        raise Skip("apt-get download failed: " + e.stderr.strip().splitlines()[-1])
    shutil.rmtree(root, ignore_errors=True)
    for deb in glob.glob(os.path.join(debs, "*.deb")):
        run(["dpkg-deb", "-x", deb, root])
        os.unlink(deb)  # the unpacked tree is what is kept
    kvers = os.listdir(os.path.join(root, "lib/modules"))
    if len(kvers) != 1:
        raise Failure("expected one kernel in the image package, found %s" % kvers)
    kver = kvers[0]
    run([depmod(), "-b", root, kver])
    with open(stamp, "w") as f:
        f.write("%s %s\n" % (image, kver))
    return root, kver


def depmod():
    return shutil.which("depmod") or "/sbin/depmod"


def modinfo():
    return shutil.which("modinfo") or "/sbin/modinfo"



def module_order(root, kver):
    """The modules' files, each after those it depends on."""
    order, seen = [], set()

    def add(name):
        name = name.replace("-", "_")
        if name in seen:
            return
        seen.add(name)
        deps = run([modinfo(), "-b", root, "-k", kver, "-F", "depends", name]).strip()
        for d in filter(None, deps.split(",")):
            add(d)
        order.append(run([modinfo(), "-b", root, "-k", kver, "-F", "filename", name]).strip())

    for m in MODULES:
        add(m)
    return order


def libraries(binaries):
    """The shared libraries the binaries load (ldd), with the dynamic loader."""
    libs = set()
    for b in binaries:
        out = subprocess.run(["ldd", b], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True).stdout
        for line in out.splitlines():
            if "not found" in line:
                raise Skip("%s needs a library this machine lacks: %s" % (b, line.strip()))
            m = re.search(r"(/\S+)", line)
            if m:
                libs.add(m.group(1))
    return sorted(libs)


INIT = r"""#!/bin/sh
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /run /tmp /var/tmp
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mkdir -p /run/udev /run/user/0
chmod 700 /run/user/0
for m in $(cat /etc/rig/modules); do insmod "$m"; done
/lib/systemd/systemd-udevd --daemon
udevadm trigger --type=subsystems --action=add
udevadm trigger --type=devices --action=add
udevadm settle --timeout=30
echo "rig: up after $(cut -d' ' -f1 /proc/uptime) s" >/dev/ttyS0
# The rig's shell, on the virtio console; a new one if it ends. Its output goes through a pipe,
# so that it is not interactive: an interactive shell takes the end of a background job for the
# end of its input, and quits.
while :; do
  setsid sh -c 'exec </dev/hvc0 >/dev/hvc0 2>&1; stty -echo; SYSTEMD_PAGER=cat PAGER=cat sh 2>&1 | cat'
  echo "rig: the shell ended with status $?" >/dev/ttyS0
done
"""


def write_newc(top, out):
    """The folder as a cpio archive in the "newc" format the kernel unpacks."""
    ino = 0

    def entry(name, st, data):
        nonlocal ino
        ino += 1
        name_b = name.encode() + b"\0"
        fields = [ino, st.st_mode, 0, 0, 1 if not stat.S_ISDIR(st.st_mode) else 2,
                  int(st.st_mtime), len(data), 0, 0, 0, 0, len(name_b), 0]
        head = b"070701" + b"".join(b"%08X" % v for v in fields)
        out.write(head + name_b + b"\0" * ((4 - (len(head) + len(name_b)) % 4) % 4))
        out.write(data + b"\0" * ((4 - len(data) % 4) % 4))

    for d, dirs, files in os.walk(top):
        dirs.sort()
        rel = os.path.relpath(d, top)
        if rel != ".":
            entry(rel, os.lstat(d), b"")
        for f in sorted(files + [x for x in dirs if os.path.islink(os.path.join(d, x))]):
            path = os.path.join(d, f)
            st = os.lstat(path)
            name = os.path.normpath(os.path.join(rel, f))
            if stat.S_ISLNK(st.st_mode):
                entry(name, st, os.readlink(path).encode())
            else:
                with open(path, "rb") as fh:
                    entry(name, st, fh.read())
    entry("TRAILER!!!", os.stat_result((0,) * 10), b"")


# A private X server for the scenario that ends the driver through its window's File, Exit:
# Xvfb (with xkbcomp and the keyboard descriptions it compiles), xdotool for the taps, and SDL2
# with the X libraries it loads when it starts (it opens them by name, so ldd does not list them).
X_PROGRAMS = ["/usr/bin/Xvfb", "/usr/bin/xkbcomp", "/usr/bin/xdotool"]
SDL_LOADS = ["libSDL2-2.0.so.0", "libX11.so.6", "libX11-xcb.so.1", "libXext.so.6",
             "libXcursor.so.1", "libXi.so.6", "libXrandr.so.2", "libXss.so.1", "libXfixes.so.3",
             "libXxf86vm.so.1", "libXinerama.so.1", "libxkbcommon.so.0"]
LIBDIR = "/usr/lib/x86_64-linux-gnu/"


def put_x_server(stage, put):
    """Adds the X side when this machine has it (tools/deps.sh installs it); the scenario that
    needs it skips without."""
    if not all(os.path.exists(p) for p in X_PROGRAMS + [LIBDIR + SDL_LOADS[0], "/usr/share/X11/xkb"]):
        return
    loaded = [LIBDIR + l for l in SDL_LOADS if os.path.exists(LIBDIR + l)]
    try:
        libs = libraries(X_PROGRAMS + loaded)
    except Skip:
        return
    for f in X_PROGRAMS + loaded + libs:
        put(f)
    shutil.copytree("/usr/share/X11/xkb", os.path.join(stage, "usr/share/X11/xkb"),
                    symlinks=True, dirs_exist_ok=True)
    os.makedirs(os.path.join(stage, "var/lib/xkb"), exist_ok=True)


def build_initramfs(cache, root, kver, corvane, rules, out):
    stage = tempfile.mkdtemp(prefix="initramfs.", dir=cache)
    try:
        def put(src, dst=None):
            dst = os.path.join(stage, (dst or src).lstrip("/"))
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copy2(src, dst, follow_symlinks=True)

        for d in ("bin", "sbin", "usr/bin", "usr/sbin", "proc", "sys", "dev", "etc/rig",
                  "etc/udev/rules.d", "lib/udev/rules.d", "lib/systemd"):
            os.makedirs(os.path.join(stage, d), exist_ok=True)
        busybox = os.path.join(root, "bin/busybox")
        put(busybox, "/bin/busybox")
        applets = run([busybox, "--list-full"]).split()
        for a in applets:
            link = os.path.join(stage, a)
            os.makedirs(os.path.dirname(link), exist_ok=True)
            if not os.path.lexists(link):
                os.symlink("/bin/busybox", link)
        # udevd is udevadm under another name; its rules (by-id links among them) and ours.
        udevadm = os.path.join(root, "bin/udevadm")
        put(udevadm, "/bin/udevadm")
        os.unlink(os.path.join(stage, "lib/systemd/systemd-udevd")) \
            if os.path.lexists(os.path.join(stage, "lib/systemd/systemd-udevd")) else None
        os.symlink("/bin/udevadm", os.path.join(stage, "lib/systemd/systemd-udevd"))
        for r in glob.glob(os.path.join(root, "lib/udev/rules.d/*.rules")):
            put(r, "/lib/udev/rules.d/" + os.path.basename(r))
        put(rules, "/etc/udev/rules.d/" + os.path.basename(rules))
        evtest = os.path.join(root, "usr/bin/evtest")
        put(evtest, "/usr/bin/evtest")
        put(corvane, "/usr/bin/corvane")
        # What corvane loads: its libraries, fontconfig (loaded for the one look-up of the
        # font) with its configuration, and the font itself.
        fontconfig = [p for p in glob.glob("/usr/lib/x86_64-linux-gnu/libfontconfig.so.1*")]
        for lib in libraries([udevadm, evtest, corvane] + fontconfig[:1]):
            put(lib)
        for lib in fontconfig:
            put(lib)
        for f in glob.glob("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") + \
                glob.glob("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"):
            put(f)
        if os.path.isdir("/etc/fonts"):
            shutil.copytree("/etc/fonts", os.path.join(stage, "etc/fonts"), symlinks=False,
                            dirs_exist_ok=True, ignore_dangling_symlinks=True)
        put_x_server(stage, put)
        mods = module_order(root, kver)
        for m in mods:
            put(m, m[len(root):])
        for f in ("modules.dep", "modules.dep.bin", "modules.alias", "modules.alias.bin",
                  "modules.symbols.bin", "modules.builtin", "modules.builtin.bin",
                  "modules.builtin.modinfo", "modules.order"):
            p = os.path.join(root, "lib/modules", kver, f)
            if os.path.exists(p):
                put(p, "/lib/modules/%s/%s" % (kver, f))
        with open(os.path.join(stage, "etc/rig/modules"), "w") as f:
            f.write("\n".join(m[len(root):] for m in mods) + "\n")
        with open(os.path.join(stage, "etc/passwd"), "w") as f:
            f.write("root:x:0:0:root:/root:/bin/sh\n")
        with open(os.path.join(stage, "etc/group"), "w") as f:
            f.write("root:x:0:\ntty:x:5:\ndialout:x:20:\ninput:x:101:\nkvm:x:102:\n"
                    "render:x:103:\nvideo:x:44:\naudio:x:29:\ndisk:x:6:\nplugdev:x:46:\n")
        with open(os.path.join(stage, "init"), "w") as f:
            f.write(INIT)
        os.chmod(os.path.join(stage, "init"), 0o755)
        with gzip.open(out + ".tmp", "wb", compresslevel=1) as f:
            write_newc(stage, f)
        os.replace(out + ".tmp", out)
    finally:
        shutil.rmtree(stage, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# The machine.

def accel():
    """KVM only where a hardware flavour is loaded: the paravirtual one of some hosts never
    boots a stock kernel."""
    if os.path.exists("/dev/kvm") and (os.path.isdir("/sys/module/kvm_intel") or
                                       os.path.isdir("/sys/module/kvm_amd")):
        return ["-accel", "kvm", "-cpu", "host"]
    return ["-accel", "tcg"]


def sock_dir(state):
    """Unix socket paths are limited to 107 bytes: a short folder when the state's is long."""
    link = os.path.join(state, "sockets")
    if os.path.isdir(link):
        return os.path.realpath(link)
    d = state if len(state) < 80 else tempfile.mkdtemp(prefix="corvane-vm.")
    if d != state:
        os.symlink(d, link)
    return d


def qemu_pid(state):
    try:
        with open(os.path.join(state, "qemu.pid")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def kill_qemu(state):
    pid = qemu_pid(state)
    if pid:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.unlink(os.path.join(state, "qemu.pid"))


def boot(args):
    state = os.path.abspath(args.state)
    os.makedirs(state, exist_ok=True)
    kill_qemu(state)  # one left over from a run that was cut short
    for f in ("skip", "trace.log", "console.log"):
        if os.path.exists(os.path.join(state, f)):
            os.unlink(os.path.join(state, f))
    try:
        qemu = shutil.which("qemu-system-x86_64")
        if not qemu:
            raise Skip("no qemu-system-x86_64 (tools/deps.sh installs qemu-system-x86)")
        for tool in ("ldd",):
            if not shutil.which(tool):
                raise Skip("no %s on this machine" % tool)
        cache = os.path.abspath(args.cache)
        os.makedirs(cache, exist_ok=True)
        t0 = time.monotonic()
        root, kver = fetch(cache)
        initrd = os.path.join(state, "initramfs.cpio.gz")
        build_initramfs(cache, root, kver, args.corvane, args.rules, initrd)
        log("initramfs: %.1f MB, %s, built in %.1f s" % (os.path.getsize(initrd) / 1e6, kver,
                                                       time.monotonic() - t0))
    except Skip as e:
        with open(os.path.join(state, "skip"), "w") as f:
            f.write(str(e) + "\n")
        log("skipped: " + str(e))
        return SKIP
    s = sock_dir(state)
    for f in ("shell.sock", "pad.sock", "com2.sock", "monitor.sock"):
        if os.path.exists(os.path.join(s, f)):
            os.unlink(os.path.join(s, f))
    cmd = [qemu] + accel() + [
        "-smp", "2", "-m", "512", "-nodefaults", "-no-user-config", "-display", "none",
        "-nic", "none", "-no-reboot",
        "-kernel", os.path.join(root, "boot/vmlinuz-" + kver), "-initrd", initrd,
        "-append", "console=ttyS0 quiet panic=-1 rdinit=/init",
        "-serial", "file:" + os.path.join(state, "console.log"),
        "-chardev", "socket,id=com2,path=%s/com2.sock,server=on,wait=off" % s,
        "-serial", "chardev:com2",
        "-device", "virtio-serial-pci",
        "-chardev", "socket,id=shell,path=%s/shell.sock,server=on,wait=off" % s,
        "-device", "virtconsole,chardev=shell",
        "-device", "qemu-xhci,id=xhci",
        "-chardev", "socket,id=pad,path=%s/pad.sock,server=on,wait=off" % s,
        "-device", ADAPTER,
        "-monitor", "unix:%s/monitor.sock,server=on,wait=off" % s,
        "-trace", "usb_serial_*", "-D", os.path.join(state, "trace.log"), "-msg", "timestamp=on",
        "-daemonize", "-pidfile", os.path.join(state, "qemu.pid"),
    ]
    with open(os.path.join(state, "qemu-command"), "w") as f:
        f.write(" ".join(shlex.quote(c) for c in cmd) + "\n")
    started = time.monotonic()
    subprocess.run(cmd, check=True)
    guest = Guest(state)
    try:
        guest.connect(timeout=40)
    except Failure as e:
        log(str(e))
        log(console_tail(state))
        if not os.environ.get("RIG_KEEP"):
            kill_qemu(state)
        return 1
    up = guest.sh("cut -d' ' -f1 /proc/uptime").strip()
    log("[ measured ] boot: shell after %.1f s on this machine (%s s of guest time), %s" %
        (time.monotonic() - started, up, " ".join(accel())))
    guest.close()
    return 0


def console_tail(state):
    try:
        with open(os.path.join(state, "console.log"), errors="replace") as f:
            return "console:\n" + "".join(f.readlines()[-30:])
    except OSError:
        return "no console log"


def poweroff(args):
    state = os.path.abspath(args.state)
    pid = qemu_pid(state)
    if not pid:
        return 0
    try:
        g = Guest(state)
        g.connect(timeout=10)
        g.send("poweroff -f")
    except Exception:
        pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            if os.path.exists(os.path.join(state, "qemu.pid")):
                os.unlink(os.path.join(state, "qemu.pid"))
            log("powered off")
            return 0
        time.sleep(0.1)
    kill_qemu(state)
    log("killed")
    return 0


# ---------------------------------------------------------------------------------------------
# Talking to the guest.

class Guest:
    """The guest's shell on hvc0: one command at a time, its output and status."""

    def __init__(self, state):
        self.state = state
        self.sock = None
        self.buf = b""
        self.n = 0

    def connect(self, timeout):
        path = os.path.join(sock_dir(self.state), "shell.sock")
        deadline = time.monotonic() + timeout
        while True:
            if qemu_pid(self.state) is None:
                raise Failure("QEMU is not running")
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise Failure("no shell socket after %d s" % timeout)
                time.sleep(0.05)
        # The shell reads only once it runs: ask until it answers.
        while True:
            self.n += 1
            token = "@@sync%d@@" % self.n
            self.send(self._echo(token))
            if self._read_until(token.encode() + b"\n", 1.0) is not None:
                # Earlier asks may still be answered: one more, and everything before it goes.
                self.n += 1
                token = "@@sync%d@@" % self.n
                self.send(self._echo(token))
                if self._read_until(token.encode() + b"\n", 10) is None:
                    raise Failure("the guest's shell stopped answering")
                self.buf = b""
                return
            if time.monotonic() > deadline:
                raise Failure("the guest's shell did not answer in %d s" % timeout)
            try:
                os.kill(qemu_pid(self.state), 0)
            except (ProcessLookupError, TypeError):
                raise Failure("QEMU ended")

    @staticmethod
    def _echo(token):
        """A command that prints token, in which token itself does not appear (a command the
        tty echoes, before the shell turns echo off, must not read as its answer)."""
        return "echo '%s''%s'" % (token[:2], token[2:])

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")

    def _read_until(self, marker, timeout):
        deadline = time.monotonic() + timeout
        while marker not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not chunk:
                raise Failure("the guest's shell went away")
            self.buf += chunk.replace(b"\r", b"")  # the tty's ONLCR
        i = self.buf.index(marker)
        out, self.buf = self.buf[:i], self.buf[i + len(marker):]
        return out.decode(errors="replace")

    def run(self, cmd, timeout=60):
        """Runs cmd in the guest's shell; (status, output with stderr)."""
        self.n += 1
        token = "@@%d" % self.n
        self.send("{ %s\n} </dev/null 2>&1; echo \"%s\"\"%s $?@@\"" % (cmd, token[:2], token[2:]))
        out = self._read_until(token.encode() + b" ", timeout)
        if out is None:
            raise Failure("no answer in %d s from the guest to: %s" % (timeout, cmd))
        status = self._read_until(b"@@\n", 5)
        return int(status), out.replace("\r", "")

    def sh(self, cmd, timeout=60):
        """Runs cmd, which must succeed; its output."""
        status, out = self.run(cmd, timeout)
        if status != 0:
            raise Failure("guest: `%s` failed with %d:\n%s" % (cmd, status, out))
        return out

    def wait_for(self, cmd, timeout, what, every=0.2):
        """Runs cmd until it succeeds; its output. Fails with `what` after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            status, out = self.run(cmd)
            if status == 0:
                return out
            if time.monotonic() > deadline:
                raise Failure("%s (waited %.0f s; last: %s)" % (what, timeout, out.strip()))
            time.sleep(every)

    def read_file(self, path):
        return base64.b64decode(self.sh("base64 " + shlex.quote(path)))


class Monitor:
    """QEMU's HMP monitor."""

    def __init__(self, state):
        self.path = os.path.join(sock_dir(state), "monitor.sock")
        self.pulled = False

    def command(self, line):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.path)
            s.settimeout(10)
            buf = b""
            while not buf.endswith(b"(qemu) "):
                buf += s.recv(4096)
            s.sendall(line.encode() + b"\n")
            buf = b""
            while not buf.endswith(b"(qemu) "):
                chunk = s.recv(4096)
                if not chunk:
                    break
                buf += chunk
        text = buf.decode(errors="replace").replace("\r", "")
        # The monitor echoes the command (with terminal escapes); what follows it is the answer.
        lines = [l for l in text.split("\n")[1:] if not l.startswith("(qemu)")]
        return "\n".join(lines).strip()

    def pull(self):
        out = self.command("device_del padusb")
        if out:
            raise Failure("device_del: " + out)
        self.pulled = True

    def plug(self):
        # The id is free again once QEMU has finished with the unplugged device.
        deadline = time.monotonic() + 10
        while True:
            out = self.command("device_add " + ADAPTER)
            if not out:
                self.pulled = False
                return
            if time.monotonic() > deadline or "Duplicate" not in out and "in use" not in out:
                raise Failure("device_add: " + out)
            time.sleep(0.1)


HELLO = b" E5E5"
IDENTITY = b"CORVANE V1.00\r"


def frame(x=0, y=0, buttons=0):
    """The pad's 4-byte frame for a stick position (-64..63, positive up and right) and buttons."""
    xb, yb = x & 0x7F, y & 0x7F
    return bytes([0xC0 | ((buttons >> 6) & 0x0F) << 2 | (yb >> 6) << 1 | (xb >> 6),
                  0x80 | (xb & 0x3F), 0x80 | (yb & 0x3F), 0x80 | (buttons & 0x3F)])


class Pad:
    """The pad at the far end of a chardev socket: answers each hello with its identity and
    sends its state's frame again every `repeat` seconds (as a held control goes on sending,
    so that a driver that has just found the pad has it at once)."""

    def __init__(self, state, name="pad.sock", repeat=0.2):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(os.path.join(sock_dir(state), name))
        self.lock = threading.Lock()
        self.hellos = []  # monotonic time of each hello
        self.received = b""
        self.current = None
        self.repeat = repeat
        self.stopped = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.sender = threading.Thread(target=self._send, daemon=True)
        self.reader.start()
        self.sender.start()

    def _read(self):
        pending = b""
        while not self.stopped.is_set():
            try:
                chunk = self.sock.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.received += chunk
            pending += chunk
            while HELLO in pending:
                pending = pending[pending.index(HELLO) + len(HELLO):]
                with self.lock:
                    self.hellos.append(time.time())  # the trace's clock
                self.write(IDENTITY)
            pending = pending[-len(HELLO):]

    def _send(self):
        while not self.stopped.wait(self.repeat):
            with self.lock:
                f = self.current
            if f is not None:
                self.write(f)

    def write(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def set(self, x=0, y=0, buttons=0):
        f = frame(x, y, buttons)
        with self.lock:
            self.current = f
        self.write(f)

    def hold(self, x=0, y=0, buttons=0):
        self.set(x, y, buttons)

    def press(self, control, gap=0.08):
        """One control down (CONTROLS' frame arguments), then a gap for the driver to see it."""
        self.set(**control)
        time.sleep(gap)

    def release_all(self, gap=0.08):
        self.set()
        time.sleep(gap)

    def hello_count(self):
        with self.lock:
            return len(self.hellos)

    def wait_hello(self, after, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.hello_count() > after:
                return True
            time.sleep(0.05)
        return False

    def close(self):
        self.stopped.set()
        self.sock.close()


class Trace:
    """QEMU's usb_serial_* trace, from a point on."""

    def __init__(self, state):
        self.path = os.path.join(state, "trace.log")
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def lines(self):
        with open(self.path, errors="replace") as f:
            f.seek(self.offset)
            return [l.strip() for l in f if "usb_serial" in l]

    def events(self):
        """(time, event, text) for each line: QEMU stamps them with the wall clock."""
        out = []
        for l in self.lines():
            m = re.match(r"\d+@(\d+\.\d+):(usb_serial_\w+) (.*)", l)
            if m:
                out.append((float(m.group(1)), m.group(2), m.group(3)))
        return out

    def lines_before(self, t):
        """What the guest's driver asked of the adapter before time t: its modem-line states
        [(dtr, rts)], one per modem-control request (FTDI SET_MODEM_CTRL: mask 0x100 DTR,
        0x200 RTS, value bits 0 and 1), and its last baud rate and data setting."""
        dtr = rts = None
        states, baud, data = [], None, None
        for when, event, text in self.events():
            if when > t:
                break
            m = re.search(r"got control 0x4001, value (0x[0-9a-f]+)", text)
            if m:
                v = int(m.group(1), 16)
                if v & 0x100:
                    dtr = bool(v & 1)
                if v & 0x200:
                    rts = bool(v & 2)
                states.append((dtr, rts))
            m = re.search(r"baud rate (\d+)", text)
            if m:
                baud = int(m.group(1))
            m = re.search(r"parity (\w), data bits (\d+), stop bits (\d+)", text)
            if m:
                data = "%s%s%s" % (m.group(2), m.group(1), m.group(3))
        return states, baud, data


# ---------------------------------------------------------------------------------------------
# What scenarios share: the driver in the guest, its uinput keyboard, the keys it sends.

KEYBOARD = "Corvane game pad keys"
# The driver's controls and the frame (Pad.set's arguments) that holds each one.
CONTROLS = [("Up", {"y": 63}), ("Down", {"y": -64}), ("Left", {"x": -64}), ("Right", {"x": 63})] + \
    [("Button%d" % n, {"buttons": 1 << (n - 1)}) for n in range(1, 11)]
EV_KEY = 1


class Driver:
    """corvane in the guest, in the background; its standard error in a file."""

    def __init__(self, guest, com1, keys="uinput", extra="", registry="/tmp/registry.reg",
                 name="corvane", display="none", env=""):
        self.g = guest
        self.err = "/tmp/%s.err" % name
        self.out = "/tmp/%s.out" % name
        self.status_file = "/tmp/%s.status" % name
        # A shell of its own waits for it and keeps its exit status (the rig's shell may have
        # reaped it by the time a scenario asks).
        run = ("XDG_RUNTIME_DIR=/run/user/0 HOME=/root %s corvane --com1 %s --keys %s "
               "--display %s --registry %s %s >%s 2>%s & echo $! >/tmp/%s.pid; wait $!; "
               "echo $? >%s" % (env, shlex.quote(com1), keys, display, registry, extra, self.out,
                                self.err, name, self.status_file))
        self.g.sh("rm -f %s /tmp/%s.pid; sh -c %s >/dev/null 2>&1 &" %
                  (self.status_file, name, shlex.quote(run)))
        self.pid = int(self.g.wait_for("test -s /tmp/%s.pid && cat /tmp/%s.pid" % (name, name), 10,
                                       "corvane did not start"))

    def stderr(self):
        return self.g.sh("cat %s" % self.err)

    def wait_stderr(self, pattern, timeout, what):
        return self.g.wait_for("grep -E %s %s" % (shlex.quote(pattern), self.err), timeout,
                               "%s; corvane said: %s" % (what, self.stderr().strip()))

    def status(self):
        """The last status line on standard error."""
        lines = re.findall(r"^corvane: (Corvane functioning|Port ready, Corvane not found|"
                           r"Port unavailable)$", self.stderr(), re.M)
        return lines[-1] if lines else None

    def wait_status(self, want, timeout, leave=False):
        """Waits for the status line to be `want` (or, with leave, to be anything else)."""
        deadline = time.monotonic() + timeout
        while True:
            st = self.status()
            if (st != want) if leave else (st == want):
                return st
            if time.monotonic() > deadline:
                raise Failure("status %s \"%s\" in %d s; corvane said: %s" %
                              ("still" if leave else "not", want, timeout, self.stderr().strip()))
            time.sleep(0.2)

    def stop(self, sig="TERM", timeout=15):
        """Ends the driver (sig None: waits for it to end); its exit status."""
        if sig:
            self.g.sh("kill -%s %d" % (sig, self.pid))
        asked = time.monotonic()
        deadline = asked + timeout
        where = None
        while True:
            status, out = self.g.run("cat %s" % self.status_file)
            m = re.search(r"^(\d+)$", out, re.M)
            if status == 0 and m:
                took = time.monotonic() - asked
                if where:
                    log("corvane took %.1f s to end; 3 s after it was told, its threads were:\n%s"
                        % (took, where))
                return int(m.group(1))
            if where is None and time.monotonic() - asked > 3:
                where = self.threads()
            if time.monotonic() > deadline:
                # How late, for the report (a minute at most), then it is killed.
                late = self.g.run("n=0; while [ ! -s %s ] && [ $n -lt 600 ]; do usleep 100000; "
                                  "n=$((n+1)); done; test -s %s" % (self.status_file,
                                                                    self.status_file), 90)[0]
                took = time.monotonic() - asked
                self.g.run("kill -KILL %d" % self.pid)
                raise Failure("corvane still running %d s after %s (%s); 3 s after, its threads "
                              "were:\n%s" % (timeout, "SIG" + sig if sig else "it was told to end",
                                              "ended after %.1f s" % took if late == 0 else
                                              "killed after %.0f s" % took, where))
            time.sleep(0.1)

    def threads(self):
        """Where each of the driver's threads waits in the kernel."""
        return self.g.run("ps -o pid,ppid,stat,comm,args; for t in /proc/%d/task/*; do "
                          "echo \"$(cat $t/comm) $(cat $t/wchan)\"; cat $t/stack; done" %
                          self.pid)[1]


def keyboard_event_node(guest, timeout=20):
    """The event device of the driver's virtual keyboard, once it shows."""
    out = guest.wait_for(
        "awk '/^N: Name=/{n=$0} /^H: Handlers=/{ if (n ~ /%s/) print $0 }' "
        "/proc/bus/input/devices | grep -o 'event[0-9]*'" % KEYBOARD, timeout,
        "no input device named \"%s\"" % KEYBOARD)
    return "/dev/input/" + out.split()[0]


class EventLog:
    """The raw events of an event device, read in the guest by dd (it writes each read as it
    comes, where evtest's output would sit in its buffer)."""

    def __init__(self, guest, node, name="events"):
        self.g = guest
        self.file = "/tmp/%s.raw" % name
        self.pid = int(guest.sh("dd if=%s of=%s bs=24 2>/dev/null & echo $!" %
                                (node, self.file)).strip().splitlines()[-1])

    def keys(self):
        """(code, value) of each EV_KEY event so far (value 1 down, 0 up, 2 repeat)."""
        data = self.g.read_file(self.file)
        out = []
        for i in range(0, len(data) - len(data) % 24, 24):
            _sec, _usec, typ, code, value = struct.unpack("<qqHHi", data[i:i + 24])
            if typ == EV_KEY:
                out.append((code, value))
        return out

    def wait_keys(self, count, timeout, what):
        """The key events so far, repeats left out, once there are `count` of them or after
        `timeout` seconds with what came (the caller checks them; `what` names the wait)."""
        deadline = time.monotonic() + timeout
        while True:
            k = [e for e in self.keys() if e[1] != 2]
            if len(k) >= count or time.monotonic() > deadline:
                return k
            time.sleep(0.2)

    def stop(self):
        self.g.run("kill %d 2>/dev/null; wait %d 2>/dev/null" % (self.pid, self.pid))


def key_codes():
    """Linux key names to numbers, from the kernel's header on this machine."""
    codes = {}
    with open("/usr/include/linux/input-event-codes.h") as f:
        for line in f:
            m = re.match(r"#define\s+(KEY_\w+)\s+(\w+)", line)
            if m:
                v = m.group(2)
                codes[m.group(1)] = int(v, 0) if v[0].isdigit() else codes.get(v)
    return codes


def replug(sc, com1, times):
    """The adapter pulled out while the stick is held right, and plugged back, `times` times:
    the key goes up within the read's time-out, the status line leaves "Corvane functioning";
    plugged back, the hello goes out again and the held key comes back down."""
    g = sc.guest
    codes = key_codes()
    right = codes["KEY_RIGHT"]
    pad = sc.adapter_pad()
    driver = Driver(g, com1)
    node = keyboard_event_node(g)
    events = EventLog(g, node)

    def held():
        """Whether the kernel has KEY_RIGHT down on the keyboard (evtest --query: 10 when it is)."""
        return g.run("evtest --query %s EV_KEY KEY_RIGHT" % node)[0] == 10

    driver.wait_status("Corvane functioning", 30)
    pad.hold(x=63)
    seen = events.wait_keys(1, 20, "held")
    sc.check(seen == [(right, 1)], "the held key went down: %s" % seen)
    for n in range(1, times + 1):
        pulled = time.monotonic()
        sc.monitor.pull()
        seen = events.wait_keys(2 * n, 20, "released")
        up = time.monotonic() - pulled
        if not sc.check(seen[-1:] == [(right, 0)], "pull %d: the held key went up: %s" % (n, seen)):
            break
        sc.measured("pull %d: key up after" % n, up)
        sc.check(not held(), "pull %d: the kernel has the key up" % n)
        status = driver.wait_status("Corvane functioning", 30, leave=True)
        if n == 1:
            log("pulled: the status line says \"%s\"" % status)
        hellos = pad.hello_count()
        plugged = time.monotonic()
        sc.monitor.plug()
        if not sc.check(pad.wait_hello(hellos, 30), "plug %d: no hello in 30 s; corvane said: %s;"
                        " devices: %s" % (n, driver.stderr().strip(),
                                          g.run("ls /dev/ttyUSB* /dev/serial/by-id")[1])):
            break
        seen = events.wait_keys(2 * n + 1, 20, "down again")
        if not sc.check(seen[-1:] == [(right, 1)], "plug %d: the held key is down again: %s" %
                        (n, seen)):
            break
        sc.measured("plug %d: key down again after" % n, time.monotonic() - plugged)
        sc.check(held(), "plug %d: the kernel has the key down" % n)
    pad.release_all()
    seen = events.wait_keys(2 * times + 2, 20, "let go")
    sc.check(seen[-1:] == [(right, 0)], "let go at last: %s" % seen[-3:])
    sc.check(driver.stop() == 0, "corvane ended with status 0")
    events.stop()
    log("devices at the end: " + g.run("ls /dev/ttyUSB*")[1].strip())


# ---------------------------------------------------------------------------------------------

class Scenario:
    """What a scenario file sees: the guest, the monitor, the pad, the trace, and check()."""

    def __init__(self, state, source_dir):
        self.state = state
        self.source_dir = source_dir
        self.guest = Guest(state)
        self.monitor = Monitor(state)
        self.failures = []
        self.pads = []

    def pad(self, name="pad.sock"):
        p = Pad(self.state, name)
        self.pads.append(p)
        return p

    def trace(self):
        return Trace(self.state)

    def adapter_pad(self):
        """The pad on the USB adapter: QEMU attaches the adapter once its chardev has a peer,
        so connecting the pad plugs it in."""
        p = self.pad("pad.sock")
        self.guest.wait_for("test -e %s && test -e /dev/ttyUSB0" % BY_ID, 30,
                            "the adapter did not show as %s" % BY_ID)
        self.guest.sh("udevadm settle --timeout=20")
        return p

    def builtin_pad(self):
        """The pad on the guest's ttyS1 (the 16550 on com2.sock)."""
        return self.pad("com2.sock")

    def set_keys(self, registry, assignments):
        """Writes the controls' key codes with corvane --set."""
        words = " ".join("%s=0x%02X" % (c, k) for c, k in assignments)
        self.guest.sh("HOME=/root corvane --set %s TransmitKeys=on --registry %s"
                      % (words, registry))

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            log("FAILED: " + what)
        return ok

    def measured(self, what, seconds):
        log("[ measured ] %s: %.2f s" % (what, seconds))

    def cleanup(self):
        # Leave the guest as found: no driver, the adapter in QEMU but not attached (it is
        # attached while a pad is connected to its chardev).
        try:
            self.guest.run("killall -KILL corvane dd evtest Xvfb 2>/dev/null; true")
            if self.monitor.pulled:
                self.monitor.plug()
        except Failure as e:
            log("cleanup: " + str(e))
        for p in self.pads:
            p.close()
        self.guest.close()


def run_scenario(args):
    state = os.path.abspath(args.state)
    skip = os.path.join(state, "skip")
    if os.path.exists(skip):
        with open(skip) as f:
            log("skipped: " + f.read().strip())
        return SKIP
    if qemu_pid(state) is None:
        log("the guest is not running (rig.py boot failed or was not run)")
        return 1
    sc = Scenario(state, os.path.dirname(os.path.abspath(__file__)))
    started = time.monotonic()
    try:
        sc.guest.connect(timeout=30)
        code = compile(open(args.scenario).read(), args.scenario, "exec")
        env = {"__name__": "scenario", "sc": sc}
        exec(code, env)
    except Failure as e:
        sc.failures.append(str(e))
        log("FAILED: " + str(e))
    except Exception:
        import traceback
        sc.failures.append("the scenario broke")
        log(traceback.format_exc())
    finally:
        sc.cleanup()
    sc.measured("scenario %s" % os.path.basename(args.scenario), time.monotonic() - started)
    if sc.failures:
        log("%d failure(s)" % len(sc.failures))
        return 1
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = p.add_subparsers(dest="what", required=True)
    b = sub.add_parser("boot")
    b.add_argument("--cache", required=True)
    b.add_argument("--state", required=True)
    b.add_argument("--corvane", required=True)
    b.add_argument("--rules", required=True)
    r = sub.add_parser("run")
    r.add_argument("--state", required=True)
    r.add_argument("scenario")
    o = sub.add_parser("poweroff")
    o.add_argument("--state", required=True)
    a = p.parse_args()
    return {"boot": boot, "run": run_scenario, "poweroff": poweroff}[a.what](a)


if __name__ == "__main__":
    sys.modules["rig"] = sys.modules["__main__"]  # scenarios import this module as rig
    sys.exit(main())
