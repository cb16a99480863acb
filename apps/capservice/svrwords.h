// The two words the capture service's Windows 9x server program takes as its argument: one starts the
// service, the other stops it. The service controller passes them; the server reads them.
#pragma once

#define K7SVR98_PROGRAM "K7Svr98.exe"
#define K7SVR98_START_WORD "-startservice"
#define K7SVR98_STOP_WORD "-stopservice"
