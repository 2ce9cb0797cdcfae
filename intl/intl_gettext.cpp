/* intl_gettext.cpp: the language and the catalogue on Linux, through the
 * system's gettext (glibc's libintl). The catalogue is looked for beside
 * the tool first, in locale/ru/LC_MESSAGES/telvbench.mo, as the build
 * tree holds it (the tests run the tool there), then in the folder the
 * package installs it to (TELV_LOCALEDIR, /usr/share/locale).
 *
 * gettext chooses from LANGUAGE (a list: ru, de:ru), LC_ALL, LC_MESSAGES
 * and LANG, as every program of the system does; the tool's only catalogue
 * is Russian, so any other language gives the English texts. A locale of
 * C or POSIX (C.UTF-8 too) gives English whatever LANGUAGE says, so that
 * scripts get the texts they read. The choice is kept in a locale object
 * of its own that each lookup takes for a moment (uselocale): the
 * process's locale of messages stays C, so the system's reasons
 * (strerror), which the tool puts into texts of code page 1251 and into
 * its files, stay as they were. */
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <locale.h>
#include <string>
#include <sys/stat.h>

#include "intl/intl.h"
#include "platform/os.h"

#ifndef TELV_LOCALEDIR
#define TELV_LOCALEDIR "/usr/share/locale"
#endif

namespace {

const char kDomain[] = "telvbench";
locale_t messages = static_cast<locale_t>(0);

const char* Lookup(const char* msgid)
{
    locale_t before = uselocale(messages);
    const char* text = dgettext(kDomain, msgid);
    uselocale(before);
    return text == msgid ? nullptr : text;
}

/* The locale of messages the environment names, as setlocale reads it. */
const char* MessagesLocaleName(void)
{
    static const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

int IsPlainLocale(const char* name)
{
    return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0 ||
           std::strncmp(name, "POSIX.", 6) == 0;
}

/* The build tree's locale/ beside the tool, when it holds the catalogue. */
std::string LocaleFolder(void)
{
    char exe[4096];
    if (OsModuleFileName(exe, sizeof exe) > 0) {
        std::string folder(exe);
        const size_t slash = folder.rfind('/');
        if (slash != std::string::npos) {
            folder.resize(slash);
            folder += "/locale";
            struct stat info;
            if (stat((folder + "/ru/LC_MESSAGES/telvbench.mo").c_str(), &info) == 0 && S_ISREG(info.st_mode))
                return folder;
        }
    }
    return TELV_LOCALEDIR;
}

}  // namespace

void IntlStart(void)
{
    /* The terminal's character set (OsTerminalCodePage). */
    std::setlocale(LC_CTYPE, "");
    if (IsPlainLocale(MessagesLocaleName()))
        return;
    locale_t base = duplocale(LC_GLOBAL_LOCALE);
    if (base == static_cast<locale_t>(0))
        return;
    locale_t chosen = newlocale(LC_MESSAGES_MASK, "", base);
    if (chosen == static_cast<locale_t>(0)) {
        /* A locale the system does not have: English. */
        freelocale(base);
        return;
    }
    messages = chosen;
    bindtextdomain(kDomain, LocaleFolder().c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    /* The catalogue's header (the translation of "") says whether one was
     * found for the chosen language. */
    locale_t before = uselocale(messages);
    const char* header = dgettext(kDomain, "");
    uselocale(before);
    if (header && *header)
        IntlUse(Lookup, "ru", OsTerminalCodePage());
}
