// The plug-in's diagnostic log, capgraph.log in the Windows directory: made empty when the library is
// attached, one "%s\r\n" line appended per call (the file opened and closed each time).
#pragma once

// Makes the file empty; when it cannot be made nothing is logged afterwards.
void PluginLogCreate();
// Appends the text (one trailing line feed dropped); a failed write ends logging for the process.
void PluginLog(const char* text);
void PluginLogF(const char* format, ...);
