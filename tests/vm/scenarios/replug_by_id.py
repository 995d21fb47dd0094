# --com1 /dev/serial/by-id/...: the adapter pulled out with a key held and plugged back in, ten
# times in a row.
from rig import BY_ID, replug
replug(sc, BY_ID, times=10)
