#pragma once

#include <string>

// Outside a login session (a container, cron, ssh without a session manager) XDG_RUNTIME_DIR is
// unset and Qt warns on every start before falling back to /tmp/runtime-USER. This makes that
// same private folder and names it, so a normal run is quiet; a folder that is not the user's
// own with mode 0700 is left alone, and Qt's warning then says what is wrong.
void ProvideRuntimeFolder();

// The embedded server's database holds the password hashes and the session key: its folder is
// made 0700 when missing (the server makes the file 0600), and a folder or file that others
// may open is narrowed to those modes, each with a note on standard error.
void KeepDatabasePrivate(const std::string &file);
