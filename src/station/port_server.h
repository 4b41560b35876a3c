#pragma once
// The listening side of the station's message port: a local stream socket
// in the station's runtime folder (client/message_port.h); each connection
// carries one request line and gets the handler's reply, then the station
// closes it.
//
// Bounded, so that nobody can starve or stack it:
//   - at most `max_connections` connections are open; a new one beyond that
//     closes the one that has waited longest without sending its request
//     (or, when every open one is being answered, is closed itself);
//   - a connection that sends no complete request line (at most 256 bytes)
//     within `request_timeout_ms` is closed, and so is one whose reply is
//     not taken within `reply_timeout_ms`;
//   - a failed accept (no descriptors left: EMFILE/ENFILE, no memory) drops
//     that one connection and never closes the listener;
//   - the handler runs from the event loop, never inside a socket's signal
//     (a handler that waits - a command with a box - does not hold a socket
//     in the middle of its signal). Handlers may still run inside one that
//     waits; none of the port's requests waits itself (port_requests.h).
#include <QObject>
#include <QPointer>
#include <functional>
#include <list>
#include <memory>
#include <string>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace vorn {

class PortServer : public QObject {
 public:
  struct Limits {
    int max_connections = 32;
    int request_timeout_ms = 2000;
    int reply_timeout_ms = 10000;
  };
  // The reply to one request line (without its line end).
  using Handler = std::function<std::string(const std::string& request)>;

  PortServer(Handler handler, Limits limits);
  PortServer(Handler handler) : PortServer(std::move(handler), Limits{}) {}
  ~PortServer() override;

  // Binds and listens on `path` (a stale socket file there is replaced; the
  // socket gets mode 0600). False with *error when that fails.
  bool listen(const std::string& path, std::string* error);
  void close();
  bool listening() const { return fd_ >= 0; }

  // Open connections (tests and diagnostics).
  int open_connections() const { return int(conns_.size()); }
  // Connections dropped so far: at the cap, on a time-out, or because no
  // descriptor was left to accept them.
  int dropped() const { return dropped_; }
  // Called with a line for the debug memo when something was dropped (once
  // per kind until the port serves again).
  std::function<void(const std::string&)> on_note;

 private:
  struct Conn {
    QPointer<QLocalSocket> sock;
    qint64 since_ms = 0;  // accepted, or reply written
    bool busy = false;    // request read, handler queued or running
    bool answered = false;
  };
  void on_readable();
  void adopt(int fd);
  void on_ready_read(QLocalSocket* s);
  void sweep();
  Conn* find(QLocalSocket* s);
  void drop(Conn& c);
  void note(const std::string& what);
  void pause_accepting();

  Handler handler_;
  Limits limits_;
  int fd_ = -1;
  int reserve_fd_ = -1;  // given up to accept (and close) a connection at EMFILE
  std::string path_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> sweeper_;
  std::list<Conn> conns_;
  int dropped_ = 0;
  std::string last_note_;
};

}  // namespace vorn
