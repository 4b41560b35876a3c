#include "ui/recent_files.h"

#include <QSettings>
#include <memory>

namespace vorn {

namespace {

constexpr const char* kKey = "recent_pictures";

std::unique_ptr<QSettings> window_settings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("VORN_LUMSEE"), QStringLiteral("window"));
}

}  // namespace

QStringList push_recent(QStringList list, const QString& path, int max) {
  list.removeAll(path);
  list.removeAll(QString());
  if (!path.isEmpty()) list.prepend(path);
  while (list.size() > max) list.removeLast();
  return list;
}

QStringList load_recent_pictures() {
  QStringList list;
  for (const QString& p : window_settings()->value(QLatin1String(kKey)).toStringList())
    if (!p.isEmpty() && !list.contains(p) && list.size() < kMaxRecent) list.append(p);
  return list;
}

void save_recent_pictures(const QStringList& list) {
  QStringList clean;
  for (const QString& p : list)
    if (!p.isEmpty() && !clean.contains(p) && clean.size() < kMaxRecent) clean.append(p);
  window_settings()->setValue(QLatin1String(kKey), clean);
}

}  // namespace vorn
