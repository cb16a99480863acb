/*
 * Hands the instance and command line to CardConfigRun, whose result becomes the exit code.
 */
#include "cardconfig.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return CardConfigRun(instance, commandLine);
}
