/* cli_options.h: a command's syntax in one record: its options, each with
 * its name, its argument, where its value goes and its line of the help,
 * and the help's text around them. One parser reads every command's
 * arguments from it and words the mistakes the same for every command;
 * `telvbench COMMAND --help` prints it (and the man page and the bash
 * completion are made from that help, packaging/cli_help.py). */
#ifndef TELV_CLI_OPTIONS_H
#define TELV_CLI_OPTIONS_H

#include <cstddef>
#include <cstdio>
#include <vector>

/* One option. Its value goes into the command's record of arguments at
 * the offset at (offsetof): a const char* for an option with an argument,
 * an int set to 1 for a flag (arg null); the record starts zeroed, so
 * that an option met twice is told. choices (or null): the only values it
 * takes, '|' between them ("1999|2013"). help (or null: the option is
 * told in the text above, not under "options:"): its entry, '\n' between
 * the lines, printed after label (or, when label is null, "NAME ARG").
 * many 1: an option with an argument that may be given any number of
 * times; each one goes into the operands in its place, as two words, the
 * option's name (the table's own text) and its value, so that the
 * command reads them in the order given (pages: a nominal file judges the
 * archives after it); at is not used, nor counted as an operand. */
struct CliOption {
    const char* name;
    const char* arg;
    size_t at;
    const char* help;
    const char* label = nullptr;
    const char* choices = nullptr;
    const char* needs = nullptr;   /* what "NAME needs one ..., given once" names (null: "value") */
    int many = 0;
};

/* A command's syntax and help: head (the usage line and the text up to
 * "options:"), the options, the column their entries' texts start at,
 * tail (after them); the most operands it takes (-1: any number) and what
 * one more is told (null: "unexpected argument 'ARG'"); what its first
 * operand is, when one is needed ("report file": "no report file given");
 * the options it cannot do without, a blank between their names ("-o",
 * "--tolerance -o"), each told missing as "NAME ARG is required"; for a
 * command of sub-commands (db), the syntax of the one its arguments name
 * (null: none named), whose help --help then prints. */
struct CliSyntax {
    const char* head;
    const CliOption* options;
    int count;
    int column;
    const char* tail;
    int operands;
    const char* oneAtATime;
    const char* operand = nullptr;
    const char* required = nullptr;
    const CliSyntax* (*sub)(int argc, char** argv) = nullptr;
};

/* The arguments after the command's name into the zeroed record into and
 * the operands (the words that are no option nor an option's value; a
 * lone "-" is one) in order. An option is given at most once (but for
 * many, above), with its value when it takes one (the next word, whatever
 * it is). Returns 1, or 0 after one line on stderr: "unknown option
 * 'ARG'", "NAME needs one value, given once" ("NAME takes A, B or C,
 * given once" for choices; "NAME needs one value" for many),
 * "NAME given twice" for a flag, the surplus operand, "no OPERAND given"
 * or "NAME ARG is required". */
int CliParse(const CliSyntax& syntax, int argc, char** argv, void* into, std::vector<const char*>* operands);

/* The syntax whose help `telvbench COMMAND ARGS... --help` prints: the
 * sub-command's its arguments name, else the command's own. */
const CliSyntax& CliHelpOf(const CliSyntax& syntax, int argc, char** argv);

/* The command's help, as `telvbench COMMAND --help` prints it. */
void CliPrintHelp(const CliSyntax& syntax, FILE* out);

/* The help's usage (its first lines, up to the first empty one) in one
 * line on stderr, as a command that refuses its arguments gives it. */
void CliTellUsage(const CliSyntax& syntax);

/* A --last N given (text not null) as a count from 1 (CliParseCount) into
 * *last; 0 after "--last takes a count from 1, not 'TEXT'". */
int CliLastCount(const char* text, int* last);

#endif
