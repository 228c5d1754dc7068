// Host answers to the page's script dialogs, option menus and authentication
// requests: the arguments taken apart, the answers given by the requests'
// own module.
#include "commands/host-command-handlers.h"

#include "host/host-numbers.h"
#include "web/page-requests.h"

#include <cstring>

void command_autentificare(char *argument)
{
    // User and password, each in Base64, separated by a blank. Cut in place:
    // no copy of either is made outside the line, which is wiped.
    char *password64 = strchr(argument, ' ');
    if (password64)
        *password64++ = '\0';
    answer_auth_request(argument, password64);
}

void command_autentificare_anulata(char *)
{
    cancel_auth_request();
}

void command_dialog(char *argument)
{
    const char *blank = strchr(argument, ' ');
    answer_script_dialog(argument[0] == '1', blank ? blank + 1 : nullptr);
}

void command_alegere(char *argument)
{
    // No argument: the menu closes without a choice.
    choose_menu_option(argument ? host_int(argument) : -1);
}
