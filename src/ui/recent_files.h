#pragma once
// The operator's recently opened pictures (File > Open recent): newest
// first, each path once, at most kMaxRecent. Kept with the window's other
// desktop preferences (QSettings of the user, "VORN_LUMSEE/window"), not in
// the station's home folder: it is the operator's list, not line data.
#include <QString>
#include <QStringList>

namespace vorn {

inline constexpr int kMaxRecent = 8;

// `list` with `path` moved (or added) to the front, duplicates removed,
// cut to `max` entries.
QStringList push_recent(QStringList list, const QString& path, int max = kMaxRecent);

// The stored list, and storing one (empty paths dropped).
QStringList load_recent_pictures();
void save_recent_pictures(const QStringList& list);

}  // namespace vorn
