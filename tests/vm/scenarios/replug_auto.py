# --com1 auto: the adapter pulled out with a key held and plugged back in.
from rig import replug
replug(sc, "auto", times=1)
