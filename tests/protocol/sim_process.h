#pragma once
// Runs deskhand-sim as a child with pipes, the way a host does.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace deskhand::testing {

class SimProcess {
 public:
  // What the child's standard output is: a pipe, or one end of a socket
  // pair (as Node.js gives its children).
  enum class Output { Pipe, Socket };
  // envChanges: "NAME=value" sets a variable, "NAME" alone removes it.
  explicit SimProcess(std::vector<std::string> args = {}, std::string executable = DESKHAND_SIM,
                      const std::vector<std::string>& envChanges = {}, Output output = Output::Pipe);
  int pid() const { return pid_; }
  ~SimProcess();

  void send(const std::string& bytes);
  // The same, but gives up when the child has not taken it all within the
  // time (false).
  bool sendWithin(const std::string& bytes, std::chrono::milliseconds timeout);
  // The next response line (without its line feed), or none within the time.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Closes standard input and waits for the exit status (-1 when it did not
  // exit within the time; the child is then killed).
  int closeAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Everything the child wrote to standard error.
  std::string stderrText();
  // How many bytes wait unread on standard output now.
  std::size_t pendingOutput() const;
  // What is still unread on standard output, after the child has exited.
  std::string remainingOutput();
  // Sanitizer reports the child wrote (collected through their log path).
  std::string sanitizerReports();

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string buffer_;
  std::string logDir_;
};

}  // namespace deskhand::testing
