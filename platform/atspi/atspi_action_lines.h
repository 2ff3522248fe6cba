#pragma once
// The connections an application's actions are sent on, one each.
//
// ATK's bridge (GTK 3, wxGTK…) carries an action out inside its dispatch of
// the connection the action came on: a button whose handler runs a modal
// dialog keeps that dispatch until the dialog closes. Meanwhile whatever else
// reaches that connection waits (reads sent on it go unanswered), and once
// the dialog takes a key the bridge runs a loop of its own that dispatches
// every connection again: one with something waiting, its own closing
// included, then waits for the dispatch it holds itself, forever. So an
// action never shares its connection with reads, and the connection is kept,
// with nothing more sent on it, until its action's handler has surely
// returned: its answer has come (some bridges answer before they act) and
// no window of the application is modal any more. Each kept connection is
// shared with the keeper (atspi_line_keeper.h), so that it outlives the
// helper for as long as that rule says.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/atspi/atspi_line_keeper.h"
#include "platform/atspi/dbus.h"

namespace deskhand::atspi {

class ActionLines {
 public:
  // How many kept connections an application may have at once: beyond
  // them an action is refused (nothing is sent) until some can go.
  static constexpr std::size_t kMostKept = 32;

  // address: where the application takes connections of its own; empty when
  // it offers none. keeper: where kept connections are shared (may be null).
  ActionLines(std::string address, std::shared_ptr<LineKeeper> keeper = nullptr, platform::Pid pid = 0)
      : address_(std::move(address)), keeper_(std::move(keeper)), pid_(pid) {}
  ActionLines(const ActionLines&) = delete;
  ActionLines& operator=(const ActionLines&) = delete;
  bool available() const { return !address_.empty(); }

  // How an action's call ended: answered (with its reply's boolean) or not.
  struct Answer {
    bool answered = false;
    bool refused = false;  // the reply said false
    CallError error;
  };
  // One action's connection, from opening to being let go.
  class Line {
   public:
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line();
    // Sends the call and waits for its answer until `timeout`: what is
    // known of it then (not answered: it may still be carried out).
    Answer call(const std::string& path, const char* interface, const char* member, const Batch::Appender& append,
                std::chrono::microseconds timeout);
    // Reads what has arrived without waiting; false once the connection has
    // broken (the application closed it or ended).
    bool pump();
    bool answered() const { return state_->answer.answered; }
    std::uint64_t serial = 0;  // in the order kept

   private:
    friend class ActionLines;
    explicit Line(std::unique_ptr<Connection> connection);
    struct State {
      Answer answer;
    };
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<State> state_ = std::make_unique<State>();
    std::shared_ptr<LineKeeper> keeper_;
    std::uint64_t keeperId_ = 0;
    bool toldAnswered_ = false;
    bool letGo_ = false;  // released by the rule, not merely dropped
    std::unique_ptr<sd_bus_slot, SlotDeleter> slot_;  // before connection_ goes
  };

  // A new connection for one action; null when the application offers none,
  // it cannot be reached, or kMostKept are kept.
  std::unique_ptr<Line> open();
  // Keeps a line whose call was sent, until `release` lets it go.
  void keep(std::unique_ptr<Line> line);
  // Whether some kept line's action has been answered (only those may go):
  // the number to release them by, 0 when none; lines whose connection
  // broke are forgotten.
  std::uint64_t someAnswered();
  // Lets the lines go that were answered when someAnswered gave `upTo`: the
  // caller has seen since that no handler of theirs can still be running
  // (a line kept later may belong to an action that has just begun).
  void releaseAnswered(std::uint64_t upTo);
  std::size_t keptCount();

 private:
  std::string address_;
  std::shared_ptr<LineKeeper> keeper_;
  platform::Pid pid_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Line>> kept_;
  std::uint64_t serials_ = 0;
};

}  // namespace deskhand::atspi
