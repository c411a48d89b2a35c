#pragma once

// Outside a login session (a container, cron, ssh without a session manager) XDG_RUNTIME_DIR is
// unset and Qt warns on every start before falling back to /tmp/runtime-USER. This makes that
// same private folder and names it, so a normal run is quiet; a folder that is not the user's
// own with mode 0700 is left alone, and Qt's warning then says what is wrong.
void ProvideRuntimeFolder();
