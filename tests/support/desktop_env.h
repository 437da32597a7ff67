#pragma once
// A child process's environment whose desktop (XDG data, configuration,
// cache and home folders) lies wholly under `root`, so that what it finds
// there is only what the test wrote.
#include <QDir>
#include <QProcessEnvironment>

inline QProcessEnvironment temporaryDesktop(const QDir& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("XDG_DATA_DIRS", root.filePath("nodata"));
    env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("XDG_CONFIG_DIRS", root.filePath("noconfig"));
    env.insert("XDG_CACHE_HOME", root.filePath("cache"));
    env.insert("HOME", root.filePath("home"));
    env.remove("XDG_CURRENT_DESKTOP");
    return env;
}
