/* intl.h: the command line's messages in its user's language. A message
 * is written in English in the code, marked with _() where it is printed
 * (N_() where it stands in a table and is looked up later with _()), and
 * looked up in the catalogue of the user's language when the tool starts
 * with IntlStart: Russian where the user's language is Russian, English
 * (the text as the code writes it) for every other language, for C and
 * POSIX, and wherever the catalogue or the text in it is missing.
 *
 * The catalogue is po/ru.po, compiled at build time (msgfmt) into a .mo
 * file: on Linux read by the system's gettext from the build tree's
 * locale/ beside the tool, or else from the installed /usr/share/locale;
 * in the static Windows build read by this room's own reader from the
 * copy linked into the program as a resource. Its texts are UTF-8; _()
 * gives them in the terminal's encoding (OsTerminalCodePage: UTF-8, or
 * code page 1251 or 866), converted once, so that the arguments printed
 * into them keep their own bytes as before.
 *
 * A marked text is ASCII (English); msgids with other bytes would not be
 * found, code page 1251 being the sources' execution character set. */
#ifndef TELV_INTL_H
#define TELV_INTL_H

#include <cstddef>
#include <string>

#include "common/translated.h"   /* _() and N_(), which IntlStart makes look up here */

/* Chooses the language and opens its catalogue. On Linux from the
 * environment as gettext reads it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG);
 * on Windows from the user's UI language (GetUserDefaultUILanguage).
 * Without it every text is the English one. The process's own locale of
 * messages stays "C": the system's reasons (strerror) stay English, as the
 * texts around them in code page 1251 expect. */
void IntlStart(void);

/* The Windows program's start: the catalogue's Russian in code page
 * codePage (1251, the encoding of the window's own texts), whatever the
 * user's language, for the window speaks only Russian and the reasons
 * the rooms below make are pasted into its Russian texts. Returns 1, or 0
 * when the program has no catalogue linked in (every text stays English).
 * The static Windows build only (intl_win32.cpp). */
int IntlStartRussian(int codePage);

/* The text of msgid in the chosen language and the terminal's encoding;
 * msgid itself when it is English or the catalogue lacks it. The result
 * lives as long as the process. */
const char* IntlText(const char* msgid)
#if defined(__GNUC__)
    __attribute__((format_arg(1)))
#endif
    ;

/* The chosen language: "ru", or "en" (also before IntlStart). */
const char* IntlLanguage(void);

/* --- The parts under them, portable, for the tests ---------------------------- */

/* The translation of msgid in the compiled catalogue (a GNU .mo file,
 * either byte order) of size bytes at mo, or null when it lacks msgid,
 * has an empty translation for it, or is no .mo file. Every offset is
 * checked against size: a damaged catalogue gives null, never a read past
 * its end. The result points into mo. */
const char* IntlMoLookup(const unsigned char* mo, size_t size, const char* msgid);

/* A UTF-8 text in the terminal's code page: 65001 as it is, 1251, or 866
 * (a character the code page lacks becomes '?'; bytes that are not UTF-8
 * are kept as they are). */
std::string IntlUtf8ToTerminal(const char* utf8, int codePage);

/* The lookup IntlText uses (the UTF-8 translation of a msgid, or null),
 * the language it is of (kept for IntlLanguage) and the terminal's code
 * page the texts are converted for; null for none (English). IntlStart
 * sets them, the tests too. The texts converted so far are forgotten.
 * Every room's _() looks up here from then on (textTranslator). */
void IntlUse(const char* (*lookup)(const char* msgid), const char* language, int codePage);

#endif
