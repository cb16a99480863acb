#include "suite/progrun.h"

#include <string.h>

#include <string>

namespace
{

// Texts that a quoted item cannot carry: the quote ends the item, a line break ends the command line.
bool Quotable(const char* text)
{
    return strpbrk(text, "\"\r\n") == nullptr;
}

// An argument in quotes, as the C runtime of the started program splits its command line: backslashes
// before the closing quote are doubled, or the last of them would escape it.
void AppendQuotedArgument(std::string& line, const char* text)
{
    line += '"';
    line += text;
    size_t trailing = 0;
    for (size_t n = strlen(text); n > 0 && text[n - 1] == '\\'; n--)
        trailing++;
    line.append(trailing, '\\');
    line += '"';
}

} // namespace

BOOL ProgramCommandLine(const char* program, const char* argument, char* line, int size)
{
    if (size > 0)
        line[0] = 0;
    if (!program || !program[0] || !Quotable(program))
        return FALSE;
    // The program's own name ends at the next quote, whatever backslashes precede it.
    std::string text = std::string("\"") + program + "\"";
    if (argument && argument[0]) {
        if (!Quotable(argument))
            return FALSE;
        text += ' ';
        AppendQuotedArgument(text, argument);
    }
    if ((int)text.size() + 1 > size)
        return FALSE;
    memcpy(line, text.c_str(), text.size() + 1);
    return TRUE;
}

UINT ProgramStart(const char* program, const char* argument, UINT show)
{
    // The longest command line the system takes.
    std::string line(32768, '\0');
    if (!ProgramCommandLine(program, argument, &line[0], (int)line.size()))
        return ERROR_BAD_FORMAT;
    return WinExec(line.c_str(), show);
}
