/*
 * Turns a root process into the account named in the options and reports the outcome to the host.
 * Having no name, or no root to give up, counts as success.
 */
#include "process/privilege-drop.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <glib.h>

#include "host/host-messages.h"
#include "run-state.h"

bool drop_privileges()
{
    const char *name = options.utilizator;
    if (!name || !*name)
        return true;
    if (geteuid() != 0) {
        send_to_host("UTILIZATOR deja-fara-root");
        return true;
    }

    // An account with user id 0 is refused as well, since switching to it would drop nothing.
    struct passwd *account = getpwnam(name);
    if (!account || account->pw_uid == 0) {
        send_to_host("EROARE utilizator-necunoscut");
        return false;
    }
    uid_t uid = account->pw_uid;
    gid_t gid = account->pw_gid;
    // getpwnam's record is overwritten by the next lookup (initgroups makes some).
    g_autofree gchar *home =
        g_strdup(account->pw_dir && *account->pw_dir ? account->pw_dir : "/tmp");

    // Groups can be changed only while still root, so setuid comes last.
    if (initgroups(name, gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        send_to_hostf("EROARE utilizator-drepturi %d", errno);
        return false;
    }
    // If root can be taken back, the drop did not hold.
    if (setuid(0) == 0 || geteuid() == 0 || getegid() == 0) {
        send_to_host("EROARE utilizator-root-ramas");
        return false;
    }

    g_setenv("HOME", home, TRUE);
    g_setenv("USER", name, TRUE);
    g_setenv("LOGNAME", name, TRUE);
    send_to_hostf("UTILIZATOR %u", static_cast<unsigned>(uid));
    return true;
}
