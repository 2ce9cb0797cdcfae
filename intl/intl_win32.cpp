/* intl_win32.cpp: the language and the catalogue in the static Windows
 * build. The language is the user's UI language (GetUserDefaultUILanguage:
 * Russian, or English for any other). The catalogue is the .mo file that
 * msgfmt compiled from po/ru.po, linked into the program as the resource
 * TELV_CATALOGUE_RU (intl/catalogue.rc) and read in place by this room's
 * reader (IntlMoLookup).
 *
 * Why not libintl: the build is one static executable with no DLL beside
 * it, and mingw's libintl would bring a DLL, or a static libiconv and
 * libintl built for it, for what is a lookup in a sorted table. Why a
 * resource rather than a file beside the program: the bench PC gets the
 * tool as one file in the zip, copied about alone; a catalogue beside it
 * would be left behind or be of another version, and the texts of the
 * program would change with a file nobody sees. */
#include <windows.h>

#include "intl/intl.h"
#include "platform/os.h"

namespace {

const unsigned char* catalogue = nullptr;
size_t catalogueSize = 0;

const char* Lookup(const char* msgid)
{
    return IntlMoLookup(catalogue, catalogueSize, msgid);
}

/* Finds the catalogue linked into the program. Returns 1 when it is
 * there. */
int FindCatalogue(void)
{
    if (catalogue)
        return 1;
    HRSRC resource = FindResourceA(nullptr, "TELV_CATALOGUE_RU", MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!resource)
        return 0;
    HGLOBAL loaded = LoadResource(nullptr, resource);
    const DWORD size = SizeofResource(nullptr, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data || size == 0)
        return 0;
    catalogue = static_cast<const unsigned char*>(data);
    catalogueSize = size;
    return 1;
}

}  // namespace

void IntlStart(void)
{
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_RUSSIAN)
        return;
    if (FindCatalogue())
        IntlUse(Lookup, "ru", OsTerminalCodePage());
}

int IntlStartRussian(int codePage)
{
    if (!FindCatalogue())
        return 0;
    IntlUse(Lookup, "ru", codePage);
    return 1;
}
