// Where a connection stands, and every move between its stages, in one place.
//
// A client connection is `client` for its whole life. A server program's
// starts `registered` and follows the gateway and its calls:
//
//   registered --announced--> ready --call_read--> call_in_hand --call_done--> ready
//                                                      |
//                                                 unit_started (a call or unit the library serves)
//                                                      v
//            unit_call <--next_unit_call-- unit_answered      (defer_abort in either: unit_aborted)
//                \--------unit_call_done--------^
//
// and back to ready with call_done once the unit's outcome is sent.
#ifndef TOLVEX_RFCLIB_LINK_STATE_H
#define TOLVEX_RFCLIB_LINK_STATE_H

#include <string>

namespace rfclib {

class LinkState {
 public:
  enum class Stage { client, registered, ready, call_in_hand, unit_call, unit_answered, unit_aborted };

  static LinkState server() { return LinkState(Stage::registered); }
  LinkState() = default;

  Stage stage() const { return stage_; }
  bool is_server() const { return stage_ != Stage::client; }
  char role() const { return is_server() ? 'S' : 'C'; }  // RFC_ATTRIBUTES' rfc_role
  // The gateway has not been told that the program waits for a call.
  bool must_announce() const { return stage_ == Stage::registered; }
  // A request has been read and not answered yet.
  bool call_in_hand() const { return stage_ >= Stage::call_in_hand; }
  // Inside a call or unit that the library serves through the installed functions.
  bool in_unit() const { return stage_ >= Stage::unit_call; }
  bool unit_call_answered() const { return stage_ == Stage::unit_answered; }
  bool aborted() const { return stage_ == Stage::unit_aborted; }
  const std::string &abort_text() const { return abort_text_; }

  void announced() {
    if (stage_ == Stage::registered) stage_ = Stage::ready;
  }
  void call_read() {
    if (stage_ == Stage::registered || stage_ == Stage::ready) stage_ = Stage::call_in_hand;
  }
  void unit_started() {
    if (stage_ == Stage::call_in_hand) stage_ = Stage::unit_call;
  }
  // The unit's next call is handed to its function (an abort stays).
  void next_unit_call() {
    if (stage_ == Stage::unit_answered) stage_ = Stage::unit_call;
  }
  void unit_call_done() {
    if (stage_ == Stage::unit_call) stage_ = Stage::unit_answered;
  }
  // RfcAbort inside a unit is carried out when its callbacks have run: false
  // outside one, where it is carried out at once.
  bool defer_abort(const std::string &text) {
    if (!in_unit()) return false;
    stage_ = Stage::unit_aborted;
    abort_text_ = text;
    return true;
  }
  // The answer (or the unit's outcome) went out: the gateway takes the
  // program as free again.
  void call_done() {
    if (call_in_hand()) stage_ = Stage::ready;
  }

 private:
  explicit LinkState(Stage stage) : stage_(stage) {}
  Stage stage_ = Stage::client;
  std::string abort_text_;
};

}  // namespace rfclib

#endif
