// One line of `corvane --doctor`: a check that passed, or what is wrong and the command that
// mends it. Each backend family (or row set) says its own lines beside the code it checks, so
// the doctor and the driver cannot disagree; start/doctor.cpp only prints them.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Diagnosis {
    bool ok = true;
    std::string line; // "port: /dev/ttyUSB0 ..."; with !ok, ends with what to run or do
};

using Diagnoses = std::vector<Diagnosis>;

inline Diagnosis diagnosis_ok(std::string line) {
    return {true, std::move(line)};
}
inline Diagnosis diagnosis_wrong(std::string line) {
    return {false, std::move(line)};
}

} // namespace platform
