#pragma once

#include <QString>

// The .desktop files through which the desktop starts the app: the URL-scheme handler entry
// under $XDG_DATA_HOME/applications and the login entry under $XDG_CONFIG_HOME/autostart.
namespace DesktopEntries {

inline constexpr auto handlerFileName = "tavlen-text.desktop";

// The text of an entry that runs the executable. With a scheme, the entry also declares itself
// the handler of URLs of that scheme and passes the URL as the argument.
QString entryText(const QString& executable, const QString& urlScheme = {});

// Writes the file atomically, creating its folder; false on any failure.
bool writeEntry(const QString& path, const QString& text);

// Whether an autostart entry's text lets the desktop start it: not hidden, not switched off.
bool isEnabledAutostartEntry(const QString& text);

QString handlerEntryPath();
QString autostartEntryPath();

// Writes the handler entry and makes it the default for x-scheme-handler/<scheme> with
// `xdg-mime default`. An installed copy whose package entry (same name, in $XDG_DATA_DIRS)
// already starts this executable for the scheme writes no entry of its own. Blocking (it runs
// a program): call it off the UI thread. An empty result means success; otherwise the reason.
QString registerSchemeHandler(const QString& executable, const QString& urlScheme);

}  // namespace DesktopEntries
