#pragma once

#include <QString>

// The .desktop files through which the desktop starts the app: the URL-scheme handler entry
// under $XDG_DATA_HOME/applications and the login entry under $XDG_CONFIG_HOME/autostart.
namespace DesktopEntries {

// The package's own entry, and the name of the login entry.
inline constexpr auto handlerFileName = "tavlen-text.desktop";
// The handler entry of a copy that is not installed (a build tree, say). Its name differs from the
// package's so that it never hides the package's entry from the application menu, should the
// package be installed later.
inline constexpr auto localHandlerFileName = "tavlen-text-local.desktop";

// The text of an entry that runs the executable; TryExec makes the desktop ignore it once the
// executable is gone. With a scheme, the entry also declares itself the handler of URLs of that
// scheme, passes the URL as the argument and stays out of the application menu.
QString entryText(const QString& executable, const QString& urlScheme = {});

// Writes the file atomically, creating its folder; false on any failure.
bool writeEntry(const QString& path, const QString& text);

// Whether an autostart entry's text lets the desktop start it: not hidden, not switched off.
bool isEnabledAutostartEntry(const QString& text);

// Entries of the user's own applications folder.
QString userEntryPath(const QString& fileName);
QString autostartEntryPath();

// Whether the executable is an installed copy: an installed package's entry of our name, in a
// system data folder ($XDG_DATA_DIRS), starts it for the scheme.
bool isInstalledCopy(const QString& executable, const QString& urlScheme);

// Makes the executable the default handler of x-scheme-handler/<scheme> with `xdg-mime default`,
// unless the user's associations already name its entry.
// An installed copy owns the handler: it names the package's entry and removes the entries other copies
// wrote in the user's folder. Any other copy writes and names the local entry. Blocking (it runs a
// program): call it off the UI thread. An empty result means success; otherwise the reason.
QString registerSchemeHandler(const QString& executable, const QString& urlScheme);

}  // namespace DesktopEntries
