/* cli_options.cpp: the one parser of the commands' arguments, and their
 * help from the same tables (cli_options.h). */
#include "cli/cli_options.h"

#include <cstring>
#include <string>

#include "cli/cli.h"
#include "intl/intl.h"

namespace {

/* "1999|2013" as "1999 or 2013"; "a|b|c" as "a, b or c". */
std::string ChoicesText(const char* choices)
{
    std::string text;
    const char* p = choices;
    while (*p) {
        const char* bar = std::strchr(p, '|');
        const size_t n = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        // The separator depends on the bar after the piece being added, so only the last piece
        // gets the "or": in "a|b|c", b still has a bar behind it and gets a comma, while c has
        // none.
        if (!text.empty())
            text += bar ? ", " : _(" or ");
        text.append(p, n);
        p += n + (bar ? 1 : 0);
    }
    return text;
}

// The lengths must agree as well as the characters, so "199" does not pass for "1999|2013".
int IsChoice(const char* choices, const char* value)
{
    const size_t n = std::strlen(value);
    for (const char* p = choices; *p;) {
        const char* bar = std::strchr(p, '|');
        const size_t k = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        if (k == n && std::strncmp(p, value, n) == 0)
            return 1;
        p += k + (bar ? 1 : 0);
    }
    return 0;
}

// Returns 0 so that CliParse can hand it straight back as its refusal. One wording serves a
// missing value, a repeated option and a value outside the choices.
int NeedsOne(const CliOption& o)
{
    if (o.choices)
        CliTell(_("%s takes %s, given once\n"), o.name, ChoicesText(o.choices).c_str());
    else
        /* TRANSLATORS: the second %s is what the option needs ("value",
         * "output file"...), translated with its numeral ("одно значение"). */
        CliTell(o.many ? _("%s needs one %s\n") : _("%s needs one %s, given once\n"), o.name,
                _(o.needs ? o.needs : N_("value")));
    return 0;
}

/* The columns text takes on the terminal: its characters, a UTF-8
 * sequence counted once (an argument's Russian name, intl.h), any other
 * byte once (code page 1251 or 866). */
size_t Width(const std::string& text)
{
    size_t width = 0;
    for (size_t i = 0; i < text.size(); width++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        // A sequence that is cut short or has a wrong continuation byte falls back to one byte,
        // which also ends this loop: D0 followed by 41 counts as two columns.
        for (size_t k = 1; k < n; k++)
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                n = 1;
        i += n;
    }
    return width;
}

}  // namespace

// Each word is looked up in the table first, and only an unmatched one is judged by its leading
// dash. Values and operands are stored as pointers into argv, not copies, so argv must outlive
// them. After a 0 the record and the operands may be partly filled.
int CliParse(const CliSyntax& syntax, int argc, char** argv, void* into, std::vector<const char*>* operands)
{
    char* const record = static_cast<char*>(into);
    int plain = 0;   /* the operands that are not a many option's */
    for (int i = 0; i < argc; i++) {
        const char* arg = argv[i];
        const CliOption* o = nullptr;
        // The whole word must match, so "--last=5" is told as an unknown option.
        for (int k = 0; k < syntax.count && !o; k++)
            if (std::strcmp(arg, syntax.options[k].name) == 0)
                o = &syntax.options[k];
        if (o && !o->arg) {
            int* flag = reinterpret_cast<int*>(record + o->at);
            if (*flag) {
                CliTell(_("%s given twice\n"), arg);
                return 0;
            }
            *flag = 1;
        } else if (o && o->many) {
            if (i + 1 >= argc)
                return NeedsOne(*o);
            // The table's own pointer goes in, not argv's, because CliPages recognises the option
            // by comparing pointers.
            operands->push_back(o->name);
            operands->push_back(argv[++i]);
        } else if (o) {
            const char** value = reinterpret_cast<const char**>(record + o->at);
            // The bound is tested first, which keeps argv[i + 1] from being read past the end. A
            // field that is no longer null means the option was already given.
            if (i + 1 >= argc || *value || (o->choices && !IsChoice(o->choices, argv[i + 1])))
                return NeedsOne(*o);
            *value = argv[++i];
        } else if (arg[0] == '-' && arg[1] != '\0') {
            CliTell(_("unknown option '%s'\n"), arg);
            return 0;
        } else if (syntax.operands >= 0 && plain >= syntax.operands) {
            if (syntax.oneAtATime)
                CliTell("%s\n", _(syntax.oneAtATime));
            else
                CliTell(_("unexpected argument '%s'\n"), arg);
            return 0;
        } else {
            operands->push_back(arg);
            plain++;
        }
    }
    // CliPlot and CliProtocol read operands[0] without a test of their own, relying on this one.
    // Words of a many option do not raise plain, so a nominal file alone does not count as an
    // archive.
    if (syntax.operand && plain == 0) {
        CliTell(_("no %s given\n"), _(syntax.operand));
        return 0;
    }
    for (const char* p = syntax.required; p && *p;) {
        const size_t n = std::strcspn(p, " ");
        for (int k = 0; k < syntax.count; k++) {
            const CliOption& o = syntax.options[k];
            // Names in the list end at a blank, not a null, hence the length test before strncmp.
            // A many option cannot be listed here, since its offset is not a place of its own.
            if (std::strlen(o.name) != n || std::strncmp(o.name, p, n) != 0 || !o.arg ||
                *reinterpret_cast<const char* const*>(record + o.at))
                continue;
            CliTell(_("%s %s is required\n"), o.name, _(o.arg));
            return 0;
        }
        p += n + (p[n] == ' ' ? 1 : 0);
    }
    return 1;
}

const CliSyntax& CliHelpOf(const CliSyntax& syntax, int argc, char** argv)
{
    const CliSyntax* sub = syntax.sub ? syntax.sub(argc, argv) : nullptr;
    return sub ? *sub : syntax;
}

void CliPrintHelp(const CliSyntax& syntax, FILE* out)
{
    std::fputs(_(syntax.head), out);
    if (syntax.count > 0 && syntax.options)
        std::fputs(_("options:\n"), out);
    const std::string indent(static_cast<size_t>(syntax.column), ' ');
    for (int k = 0; k < syntax.count; k++) {
        const CliOption& o = syntax.options[k];
        if (!o.help)
            continue;
        std::string label = o.label ? o.label : o.arg ? std::string(o.name) + " " + _(o.arg) : std::string(o.name);
        std::string line = "  " + label;
        const size_t width = Width(line);
        // At least one blank must part label and help. With column 21, "  --nominal TYPE.ini" is
        // 20 wide and just fits; one character more moves the help to the next line.
        if (width + 1 > indent.size())
            line += "\n" + indent;
        else
            line.append(indent.size() - width, ' ');
        const char* help = _(o.help);
        for (const char* p = help; *p;) {
            const char* end = std::strchr(p, '\n');
            const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
            if (p != help)
                line += indent;
            line.append(p, n);
            line += '\n';
            p += n + (end ? 1 : 0);
        }
        std::fputs(line.c_str(), out);
    }
    std::fputs(_(syntax.tail), out);
}

void CliTellUsage(const CliSyntax& syntax)
{
    std::string usage;
    // Each pass consumes its line's end, so a line feed found at p here marks an empty line and
    // ends the usage.
    for (const char* p = _(syntax.head); *p && *p != '\n';) {
        const char* end = std::strchr(p, '\n');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (!usage.empty())
            usage += ' ';
        usage.append(p, n);
        p += n + (end ? 1 : 0);
        while (*p == ' ')
            p++;
    }
    usage += '\n';
    std::fputs(usage.c_str(), stderr);
}

int CliLastCount(const char* text, int* last)
{
    // A null text means --last was not given: *last keeps the caller's value, so it must be set
    // beforehand.
    if (!text || CliParseCount(text, last))
        return 1;
    CliTell(_("--last takes a count from 1, not '%s'\n"), text);
    return 0;
}
