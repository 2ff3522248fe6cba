#pragma once
// What the benchmarks read of a process they run.
#include <fstream>
#include <string>

namespace deskhand::bench {

// A number from /proc/<pid>/status ("VmRSS:" in KiB, "Threads:"); -1 when
// it is not there.
inline long statusField(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return -1;
}

}  // namespace deskhand::bench
