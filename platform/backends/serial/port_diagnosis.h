// What `corvane --doctor` says of the port: which device --com1 takes, whether it is there,
// whether this user may open it (and why not), and who holds it.
#pragma once

#include "backends/serial/auto_port.h"
#include "kernel/diagnosis.h"

#include <string>

namespace platform {

// Where the port's check looks; tests point them at their own.
struct PortPlaces {
    AutoPort auto_port;          // --com1 auto's folder and fallback
    std::string proc = "/proc";  // the processes, for who holds the device
    long running_copy = 0;       // the driver's copy that runs, whose holding the port is fine
};

// The lines for a --com1 value: a device path, auto, or a serial row ("sim", "tty:DEVICE").
// Never speaks to the pad: at most the device is opened and locked as the driver would and
// let go at once, to see whether the open would be refused.
Diagnoses diagnose_port(const std::string& com1, const PortPlaces& places = {});

// A process that has the device open, as /proc shows it.
struct PortHolder {
    long pid = 0;
    std::string name; // its comm ("brltty", "ModemManager")
};

// Every process but this one that has `device` (its path after the links) open, where /proc
// lets this user see; `hidden` gets the number of processes whose files could not be read.
std::vector<PortHolder> port_holders(const std::string& device, const std::string& proc,
                                     std::size_t* hidden = nullptr);

} // namespace platform
