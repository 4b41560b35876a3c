#include "station/port_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>

namespace vorn {

namespace {

constexpr qint64 kMaxRequest = 256;

qint64 now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

int open_reserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

PortServer::PortServer(Handler handler, Limits limits)
    : handler_(std::move(handler)), limits_(limits) {}

PortServer::~PortServer() { close(); }

bool PortServer::listen(const std::string& path, std::string* error) {
  close();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    if (error) *error = "path too long for a local socket: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // The folder is the station's own and its lock is held: a file at the path
  // is a socket a killed station left behind.
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  reserve_fd_ = open_reserve();
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { on_readable(); });
  sweeper_ = std::make_unique<QTimer>();
  sweeper_->setInterval(std::max(50, std::min(limits_.request_timeout_ms, 1000) / 4));
  QObject::connect(sweeper_.get(), &QTimer::timeout, this, [this] { sweep(); });
  sweeper_->start();
  return true;
}

void PortServer::close() {
  notifier_.reset();
  sweeper_.reset();
  for (Conn& c : conns_)
    if (c.sock) c.sock->abort();
  conns_.clear();
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
    fd_ = -1;
  }
  if (reserve_fd_ >= 0) ::close(reserve_fd_);
  reserve_fd_ = -1;
}

void PortServer::note(const std::string& what) {
  ++dropped_;
  if (what == last_note_) return;
  last_note_ = what;
  if (on_note) on_note("message port: " + what);
}

void PortServer::pause_accepting() {
  if (!notifier_) return;
  notifier_->setEnabled(false);
  QTimer::singleShot(100, this, [this] {
    if (notifier_) notifier_->setEnabled(true);
  });
}

void PortServer::on_readable() {
  for (int n = 0; n < 64 && fd_ >= 0; ++n) {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c >= 0) {
      adopt(c);
      continue;
    }
    const int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK) return;
    if (e == EINTR || e == ECONNABORTED || e == EPROTO) continue;
    if ((e == EMFILE || e == ENFILE) && reserve_fd_ >= 0) {
      // Give up the reserve descriptor to take the waiting connection off
      // the queue and close it; otherwise it would stay readable for ever.
      ::close(reserve_fd_);
      reserve_fd_ = -1;
      const int d = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (d >= 0) ::close(d);
      reserve_fd_ = open_reserve();
      note("no file descriptor left; a connection was refused");
      continue;
    }
    // No reserve either (or no memory): try again a little later.
    note(std::string("cannot accept a connection: ") + std::strerror(e));
    pause_accepting();
    return;
  }
}

void PortServer::adopt(int fd) {
  if (int(conns_.size()) >= limits_.max_connections) {
    // Full: the connection that has waited longest for its request goes.
    Conn* oldest = nullptr;
    for (Conn& c : conns_)
      if (!c.busy && !c.answered && (!oldest || c.since_ms < oldest->since_ms)) oldest = &c;
    if (!oldest) {
      ::close(fd);
      note("all connections are being answered; a new one was refused");
      return;
    }
    drop(*oldest);
    note("connection limit reached; the longest-waiting silent connection was closed");
  }
  auto* s = new QLocalSocket(this);
  if (!s->setSocketDescriptor(qintptr(fd), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
    ::close(fd);
    delete s;
    return;
  }
  conns_.push_back({s, now_ms(), false, false});
  QObject::connect(s, &QLocalSocket::readyRead, this, [this, s] { on_ready_read(s); });
  QObject::connect(s, &QLocalSocket::disconnected, this, [this, s] {
    for (auto it = conns_.begin(); it != conns_.end(); ++it)
      if (it->sock == s) {
        if (!it->busy) {
          conns_.erase(it);
          s->deleteLater();
        }
        break;
      }
  });
  // A request may be waiting already.
  if (s->bytesAvailable() > 0) on_ready_read(s);
}

PortServer::Conn* PortServer::find(QLocalSocket* s) {
  for (Conn& c : conns_)
    if (c.sock == s) return &c;
  return nullptr;
}

void PortServer::drop(Conn& c) {
  QLocalSocket* s = c.sock;
  for (auto it = conns_.begin(); it != conns_.end(); ++it)
    if (&*it == &c) {
      conns_.erase(it);
      break;
    }
  if (s) {
    s->abort();
    s->deleteLater();
  }
}

void PortServer::on_ready_read(QLocalSocket* s) {
  Conn* c = find(s);
  if (!c || c->busy || c->answered) return;
  if (!s->canReadLine()) {
    if (s->bytesAvailable() > kMaxRequest) {
      drop(*c);
      note("a request longer than 256 bytes was refused");
    }
    return;
  }
  const std::string line = s->readLine(kMaxRequest + 1).trimmed().toStdString();
  c->busy = true;
  last_note_.clear();
  // From the event loop, not from inside this socket's signal.
  QPointer<QLocalSocket> sock(s);
  QMetaObject::invokeMethod(
      this,
      [this, sock, line] {
        const std::string reply = handler_(line);
        // The handler may have waited (a command with a box): the sender may
        // have gone meanwhile, and the sweep spares busy connections only.
        Conn* c = sock ? find(sock.data()) : nullptr;
        if (!c) return;
        c->busy = false;
        c->answered = true;
        c->since_ms = now_ms();
        if (sock->state() != QLocalSocket::ConnectedState) {
          drop(*c);
          return;
        }
        sock->write(reply.data(), qint64(reply.size()));
        sock->flush();
        sock->disconnectFromServer();
      },
      Qt::QueuedConnection);
}

void PortServer::sweep() {
  const qint64 now = now_ms();
  for (auto it = conns_.begin(); it != conns_.end();) {
    Conn& c = *it++;
    if (c.busy) continue;
    const qint64 limit = c.answered ? limits_.reply_timeout_ms : limits_.request_timeout_ms;
    if (!c.sock || now - c.since_ms > limit) {
      if (c.sock && !c.answered) note("a connection sent no request in time and was closed");
      drop(c);
    }
  }
}

}  // namespace vorn
