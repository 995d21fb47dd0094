# --com1 /dev/ttyUSB0: the adapter pulled out with a key held and plugged back in. The kernel
# gives the adapter its old number only when no one holds the hung-up device open.
from rig import replug
replug(sc, "/dev/ttyUSB0", times=1)
