# packaging/60-corvane.rules as the guest's udev applies them: the FTDI adapter is tagged
# uaccess and kept from ModemManager, /dev/uinput is tagged uaccess, group input, mode 0660.
import re

from rig import BY_ID, log

g = sc.guest


def properties(node):
    out = g.sh("udevadm info -q property %s" % node)
    return dict(l.split("=", 1) for l in out.splitlines() if "=" in l)


pad = sc.adapter_pad()
adapter = properties("/dev/ttyUSB0")
log("ttyUSB0: ID_VENDOR_ID=%s ID_MODEL_ID=%s TAGS=%s ID_MM_DEVICE_IGNORE=%s" %
    (adapter.get("ID_VENDOR_ID"), adapter.get("ID_MODEL_ID"), adapter.get("TAGS"),
     adapter.get("ID_MM_DEVICE_IGNORE")))
sc.check(":uaccess:" in adapter.get("TAGS", ""), "the adapter carries uaccess: %s" % adapter)
sc.check(adapter.get("ID_MM_DEVICE_IGNORE") == "1", "ModemManager keeps off the adapter: %s"
         % adapter)
sc.check(BY_ID in adapter.get("DEVLINKS", ""), "the adapter's by-id link: %s" % adapter)

uinput = properties("/dev/uinput")
sc.check(":uaccess:" in uinput.get("TAGS", ""), "/dev/uinput carries uaccess: %s" % uinput)
listing = g.sh("ls -l /dev/uinput").strip()
log(listing)
sc.check(re.match(r"crw-rw---- +\d+ root +input ", listing) is not None,
         "/dev/uinput is root:input, mode 0660: " + listing)
