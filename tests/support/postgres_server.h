#pragma once
// A PostgreSQL server of the test's own, from Debian's postgresql package:
// initdb into a temporary folder, the socket in another temporary folder,
// no TCP at all (listen_addresses=''), trust for local connections. initdb
// and postgres refuse to run as root: as root they run as the system user
// "postgres" (the package's) through runuser, the folders given to it.
//
//   vorn::test::PostgresServer pg;            // initdb + start
//   if (!pg.available()) GTEST_SKIP() << pg.why();
//   pg.url("mydb");                            // postgresql://postgres@/mydb?host=...
//   pg.stop(); pg.start();
//   pg.query("SELECT count(*) FROM t")[0][0];
#include <glob.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::test {

class PostgresServer {
 public:
  // The folder of initdb/pg_ctl of the newest installed server; "" if none.
  static std::string bin_dir() {
    glob_t g{};
    std::string best;
    if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0)
      for (size_t i = 0; i < g.gl_pathc; ++i) best = std::max(best, std::string(g.gl_pathv[i]));
    ::globfree(&g);
    return best.empty() ? std::string() : std::filesystem::path(best).parent_path().string();
  }

  PostgresServer() {
    bin_ = bin_dir();
    if (bin_.empty()) {
      why_ =
          "PostgreSQL server binaries not installed (Debian package postgresql, "
          "/usr/lib/postgresql/<version>/bin)";
      return;
    }
    char tmpl[] = "/tmp/vorn-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("postgres");
      if (!pw) throw std::runtime_error("running as root, but there is no user 'postgres'");
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
      as_postgres_ = true;
      if (::chown(root_.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown failed");
    }
    std::filesystem::create_directories(root_ + "/sock");
    if (as_postgres_ && ::chown((root_ + "/sock").c_str(), uid_, gid_) != 0)
      throw std::runtime_error("chown failed");
    if (run({bin_ + "/initdb", "-D", root_ + "/data", "-A", "trust", "-U", "postgres", "--no-sync",
             "-E", "UTF8", "--locale=C"}) != 0)
      throw std::runtime_error("initdb failed (see " + root_ + "/run.log)");
    if (!start()) throw std::runtime_error("postgres did not start (see " + root_ + "/pg.log)");
  }

  ~PostgresServer() {
    if (root_.empty()) return;
    stop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool available() const { return !bin_.empty(); }
  const std::string& why() const { return why_; }
  std::string socket_dir() const { return root_ + "/sock"; }

  bool start() {
    if (running_) return true;
    running_ = run({bin_ + "/pg_ctl", "-D", root_ + "/data", "-l", root_ + "/pg.log", "-w", "-t",
                    "30", "-o",
                    "-c listen_addresses='' -k " + root_ +
                        "/sock -c fsync=off -c synchronous_commit=off -c full_page_writes=off",
                    "start"}) == 0;
    return running_;
  }
  bool stop() {
    if (!running_) return true;
    running_ =
        run({bin_ + "/pg_ctl", "-D", root_ + "/data", "-m", "fast", "-w", "-t", "30", "stop"}) != 0;
    return !running_;
  }

  std::string url(const std::string& db = "postgres") const {
    return "postgresql://postgres@/" + db + "?host=" + root_ + "/sock";
  }

  // Rows of a query as texts (NULL as ""); throws on an error.
  std::vector<std::vector<std::string>> query(const std::string& sql,
                                              const std::string& db = "postgres") const {
    PGconn* c = PQconnectdb(url(db).c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      const std::string e = PQerrorMessage(c);
      PQfinish(c);
      throw std::runtime_error("connect: " + e);
    }
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      const std::string e = PQresultErrorMessage(r);
      PQclear(r);
      PQfinish(c);
      throw std::runtime_error(sql + ": " + e);
    }
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < PQntuples(r); ++i) {
      rows.emplace_back();
      for (int j = 0; j < PQnfields(r); ++j) rows.back().push_back(PQgetvalue(r, i, j));
    }
    PQclear(r);
    PQfinish(c);
    return rows;
  }

 private:
  // Runs a server program (as "postgres" when we are root); its exit status.
  int run(std::vector<std::string> args) const {
    if (as_postgres_) {
      const std::string runuser =
          std::filesystem::exists("/usr/sbin/runuser") ? "/usr/sbin/runuser" : "/sbin/runuser";
      args.insert(args.begin(), {runuser, "-u", "postgres", "--"});
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string log = root_ + "/run.log";
      FILE* f = std::freopen(log.c_str(), "a", stdout);
      if (f) ::dup2(::fileno(stdout), 2);
      // The server's own folder as working directory: it may not read ours.
      if (::chdir(root_.c_str()) != 0) _exit(127);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128;
  }

  std::string bin_, root_, why_;
  bool as_postgres_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool running_ = false;
};

}  // namespace vorn::test
