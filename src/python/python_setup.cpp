#include "python/python_setup.h"

#include <unistd.h>

#include <QProcess>
#include <QTimer>
#include <QStringList>
#include <algorithm>
#include <filesystem>

#include "python/python_host.h"

namespace vorn {

namespace {

// "3.9" of a file name "python3.9" (digits, one ".", digits); "" otherwise.
std::string interpreter_version(std::string_view file) {
  constexpr std::string_view kPrefix = "python";
  if (file.substr(0, kPrefix.size()) != kPrefix) return "";
  const std::string_view v = file.substr(kPrefix.size());
  const size_t dot = v.find('.');
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dot == std::string_view::npos || !digits(v.substr(0, dot)) || !digits(v.substr(dot + 1))) return "";
  return std::string(v);
}

}  // namespace

std::vector<std::string> python_installations(std::string_view search_path, int* in_use) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= search_path.size()) {
    size_t end = search_path.find(':', at);
    if (end == std::string_view::npos) end = search_path.size();
    const fs::path dir(std::string(search_path.substr(at, end - at)));
    at = end + 1;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) continue;
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
      const std::string version = interpreter_version(e.path().filename().string());
      if (version.empty() || ::access(e.path().c_str(), X_OK) != 0) continue;
      found.push_back("Python " + version + " (" + std::to_string(sizeof(void*) * 8) + "-bit)");
    }
    std::sort(found.begin(), found.end());
    for (std::string& n : found)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  }
  const std::string linked = linked_python_name();
  auto it = std::find(names.begin(), names.end(), linked);
  if (it == names.end()) it = names.insert(names.end(), linked);
  if (in_use) *in_use = int(it - names.begin());
  return names;
}

std::string program_output(const std::string& program, const std::vector<std::string>& args,
                           int timeout_ms) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  QStringList list;
  for (const std::string& a : args) list << QString::fromLocal8Bit(a.c_str());
  p.start(QString::fromLocal8Bit(program.c_str()), list);
  if (!p.waitForStarted(timeout_ms)) return "";
  if (!p.waitForFinished(timeout_ms)) {
    p.kill();
    p.waitForFinished(1000);
  }
  const QByteArray out = p.readAllStandardOutput();
  return std::string(out.constData(), size_t(out.size()));
}

ProgramOutput::ProgramOutput(const std::string& program, const std::vector<std::string>& args,
                             std::function<void(std::string)> done, int timeout_ms)
    : process_(new QProcess(this)), timer_(new QTimer(this)), done_(std::move(done)) {
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  process_->setStandardInputFile(QProcess::nullDevice());
  process_->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process_, &QProcess::finished, this, [this] {
    const QByteArray out = process_->readAllStandardOutput();
    finish(std::string(out.constData(), size_t(out.size())));
  });
  QObject::connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) finish("");
  });
  timer_->setSingleShot(true);
  QObject::connect(timer_, &QTimer::timeout, this, [this] {
    process_->kill();
    finish("");
  });
  QStringList list;
  for (const std::string& a : args) list << QString::fromLocal8Bit(a.c_str());
  timer_->start(timeout_ms);
  process_->start(QString::fromLocal8Bit(program.c_str()), list);
}

ProgramOutput::~ProgramOutput() {
  finished_ = true;
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(1000);
  }
}

void ProgramOutput::finish(std::string output) {
  if (finished_) return;
  finished_ = true;
  timer_->stop();
  if (done_) done_(std::move(output));
}

std::string python_version_error(std::string_view output) {
  for (const char* v : {"Python 3.7", "Python 3.8", "Python 3.9", "Python 3.10", "Python 3.11"})
    if (output.find(v) != std::string_view::npos) return "";
  return "Python 3.7.x or\r\nPython 3.8.x or \r\nPython 3.9.x  or \r\nPython 3.10.x  not  exist; "
         "\r\nPython 3.11.x  not  exist; \r\nyour return message is " +
         std::string(output);
}

}  // namespace vorn
