/* translated.cpp: the one place every marked text passes on its way to
 * the user's language. */
#include "common/translated.h"

const char* (*textTranslator)(const char* msgid) = nullptr;

const char* TranslatedText(const char* msgid)
{
    return textTranslator && msgid ? textTranslator(msgid) : msgid;
}
