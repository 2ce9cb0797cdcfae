/* translated.h: the texts a user reads, in the user's language. A text is
 * written in English where it is made, marked _() there (N_() where it
 * stands in a table and is looked up later with _()), in every room: the
 * reasons and warnings the rooms below the command line and the window
 * make, and the command line's own words.
 *
 * Which language, and in which encoding, is the business of the part that
 * talks to the user: it sets textTranslator once, before any text is
 * made (the command line's intl room at the tool's start, from the
 * locale, in the terminal's encoding; the window, in code page 1251, the
 * encoding of its own texts). While textTranslator is null (the default,
 * and in the unit tests) every text is the English one.
 *
 * A translated text is in the encoding of the terminal or the window that
 * asked for it: a room that writes a text into a file of its own encoding
 * (a nominal file, a protocol, JSON) writes the English text there, or
 * converts it for that file, never the terminal's bytes. */
#ifndef TELV_COMMON_TRANSLATED_H
#define TELV_COMMON_TRANSLATED_H

#define _(text) TranslatedText(text)
#define N_(text) text

/* The lookup in the user's language: the translation of msgid, or msgid
 * itself. Set by the part that talks to the user; null for English. */
extern const char* (*textTranslator)(const char* msgid);

/* msgid in the user's language (textTranslator's answer), or msgid. The
 * result lives as long as the process. */
const char* TranslatedText(const char* msgid)
#if defined(__GNUC__)
    __attribute__((format_arg(1)))
#endif
    ;

#endif
